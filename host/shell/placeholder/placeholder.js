// Stand-in front end until the real one is built: talks to the host over the
// same bridge protocol so the window can be checked end to end.
(function () {
  'use strict';
  var pending = new Map();
  var nextId = 1;

  window.__emberfoldBridge = {
    receive: function (message) {
      if (message && typeof message.id === 'number' && pending.has(message.id)) {
        var call = pending.get(message.id);
        pending.delete(message.id);
        if (message.ok) call.resolve(message.value); else call.reject(message.error);
      }
    }
  };

  function invoke(op) {
    var args = Array.prototype.slice.call(arguments, 1);
    return new Promise(function (resolve, reject) {
      var id = nextId++;
      pending.set(id, { resolve: resolve, reject: reject });
      window.emberfoldHost.postMessage(JSON.stringify({ id: id, op: op, args: args }));
    });
  }

  function show(id, text) { document.getElementById(id).textContent = text; }
  function log(text) { return invoke('runtime.Log', 'placeholder: ' + text); }

  invoke('runtime.Environment').then(function (env) {
    show('platform', env.platform + ' / ' + env.arch + ' (' + env.buildType + ')');
  }, function (error) { show('platform', String(error)); });

  invoke('main.App.GetHomePath').then(function (home) { show('homePath', home); },
    function (error) { show('homePath', String(error)); });

  document.getElementById('home').addEventListener('click', function () {
    invoke('main.App.GetHomePath').then(function (home) {
      show('answer', home);
      log('home ' + home);
    }, function (error) {
      show('answer', String(error));
      log('home failed ' + error);
    });
  });

  document.getElementById('file').addEventListener('click', function () {
    invoke('main.App.GetHomePath').then(function (home) {
      return invoke('main.App.SelectFileDialog', home + '/none.txt');
    }).then(function (path) {
      show('answer', path);
      log('file [' + path + ']');
    }, function (error) {
      show('answer', String(error));
      log('file failed ' + error);
    });
  });

  // Both must be refused by the window: the page stays where it is.
  document.getElementById('away').addEventListener('click', function () {
    var opened = window.open('https://example.invalid/new-window');
    log('window.open gave ' + (opened === null ? 'null' : typeof opened));
    var link = document.createElement('a');
    link.href = 'https://example.invalid/blank';
    link.target = '_blank';
    document.body.appendChild(link);
    link.click();
    link.remove();
    window.location.href = 'https://example.invalid/elsewhere';
  });

  document.getElementById('exit').addEventListener('click', function () {
    invoke('main.App.Exit');
  });

  log('loaded');
})();
