// Helpers shared by the screen tests (footer, sign-in, settings, news).

/** The card on display, as the player reads it, or null. */
export const card = (page) =>
  page.evaluate(() => {
    const c = document.querySelector('.notification');
    return (
      c && {
        title: c.querySelector('.notification__title').textContent,
        message: (c.querySelector('.notification__error') ?? c.querySelector('.notification__message'))?.textContent ?? null,
        error: !!c.querySelector('.notification__error'),
        buttons: [...c.querySelectorAll('.notification__action-button')].map((b) => b.textContent.trim()),
      }
    );
  });

/** Arguments of every call of op so far. */
export const argsOf = (page, op) => page.evaluate((o) => window.__fakeHost.callsOf(o).map((c) => c.args), op);

/** Lets pending answers, events and redraws run (not a timing check). */
export const flush = (page) => page.evaluate(() => new Promise((r) => setTimeout(() => requestAnimationFrame(() => setTimeout(r, 0)), 0)));

/** Ends running CSS transitions inside selector, so sizes and colours read their final values. */
export const finishTransitions = (page, selector) =>
  page.evaluate((sel) => {
    for (const el of document.querySelectorAll(sel)) for (const a of el.getAnimations({ subtree: true })) if (a instanceof CSSTransition) a.finish();
  }, selector);

export const presses = (page, text) => page.click(`.notification__action-button:text-is("${text}")`);
