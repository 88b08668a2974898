// The page's side of the bridge to the host: calls go out through
// window.emberfoldHost.postMessage, answers and events come back through
// window.__emberfoldBridge.receive.

export interface HostCall {
  id: number;
  op: string;
  args: unknown[];
}

type HostMessage =
  | { id: number; ok: true; value?: unknown }
  | { id: number; ok: false; error?: unknown }
  | { event: string; data?: unknown };

interface Pending {
  resolve(value: unknown): void;
  reject(reason: string): void;
}

declare global {
  interface Window {
    emberfoldHost?: { postMessage(text: string): void };
    __emberfoldBridge?: { receive(message: unknown): void };
  }
}

export const NO_HOST_ERROR = 'Нет связи с приложением';

let nextId = 1;
const pending = new Map<number, Pending>();
const listeners = new Map<string, Set<(data: unknown) => void>>();

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error == null) return '';
  return String(error);
}

function receive(message: unknown): void {
  let msg: HostMessage;
  try {
    msg = (typeof message === 'string' ? JSON.parse(message) : message) as HostMessage;
  } catch {
    return;
  }
  if (!msg || typeof msg !== 'object') return;
  if ('event' in msg && typeof msg.event === 'string') {
    for (const cb of [...(listeners.get(msg.event) ?? [])]) {
      try {
        cb(msg.data);
      } catch (err) {
        console.error(err);
      }
    }
    return;
  }
  if (!('id' in msg)) return;
  const call = pending.get(msg.id);
  if (!call) return;
  pending.delete(msg.id);
  if (msg.ok === true) call.resolve(msg.value ?? null);
  else call.reject(errorText(msg.error));
}

window.__emberfoldBridge = { receive };

/** Calls a host operation; rejects with the host's plain error text. */
export function invoke<T>(op: string, ...args: unknown[]): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const host = window.emberfoldHost;
    if (!host || typeof host.postMessage !== 'function') {
      reject(NO_HOST_ERROR);
      return;
    }
    const id = nextId++;
    pending.set(id, { resolve: resolve as (v: unknown) => void, reject });
    const call: HostCall = { id, op, args };
    try {
      host.postMessage(JSON.stringify(call));
    } catch (err) {
      pending.delete(id);
      reject(errorText(err instanceof Error ? err.message : err));
    }
  });
}

/** Subscribes to a host event; returns the unsubscribe function. */
export function listen<T = unknown>(event: string, cb: (data: T) => void): () => void {
  let set = listeners.get(event);
  if (!set) {
    set = new Set();
    listeners.set(event, set);
  }
  const fn = cb as (data: unknown) => void;
  set.add(fn);
  return () => {
    set.delete(fn);
  };
}

// Records the operations answer.

export interface EnvironmentInfo {
  buildType: string;
  platform: string;
  arch: string;
}

export interface LauncherConfig {
  version: string;
  websiteUrl: string;
  registerUrl: string;
  getLauncherDownloadLink: { linux: string; windows: string };
  clientFolder: string;
  userModsFolder: string;
}

export interface UpdaterState {
  updateAvailable: boolean;
  updateInProcess: boolean;
  updateStatus: number;
}

export interface AuthorizationState {
  authorized: boolean;
  nickname: string | null;
}

export interface Settings {
  ram: number;
  customJavaPath: string | null;
  customLaunchParams: string | null;
}

export interface NewsPost {
  createdAt: number | null;
  content: string;
}

/** Host events and their data. */
export interface HostEvents {
  updateStatusChanged: number;
  updaterStateChanged: UpdaterState;
  tokenChanged: { authorized: boolean };
  settingsUpdated: Settings;
}

export function on<K extends keyof HostEvents>(event: K, cb: (data: HostEvents[K]) => void): () => void {
  return listen<HostEvents[K]>(event, cb);
}

/** The host operation set. */
export const App = {
  CreateDirectoryIfNotExists: (path: string) => invoke<null>('main.App.CreateDirectoryIfNotExists', path),
  DownloadFile: (url: string, path: string) => invoke<null>('main.App.DownloadFile', url, path),
  Exit: () => invoke<null>('main.App.Exit'),
  GetFileSha256: (path: string) => invoke<string>('main.App.GetFileSha256', path),
  GetFiles: (folder: string) => invoke<string[]>('main.App.GetFiles', folder),
  GetFilesSha256: (paths: string[]) => invoke<Record<string, string>>('main.App.GetFilesSha256', paths),
  GetHomePath: () => invoke<string>('main.App.GetHomePath'),
  GetMaxMemory: () => invoke<number>('main.App.GetMaxMemory'),
  IsDirectoryExists: (path: string) => invoke<boolean>('main.App.IsDirectoryExists', path),
  OpenFolder: (path: string) => invoke<null>('main.App.OpenFolder', path),
  Remove: (path: string) => invoke<null>('main.App.Remove', path),
  RemoveDir: (path: string) => invoke<null>('main.App.RemoveDir', path),
  RunProcess: (executable: string, workingDirectory: string, args: string[]) =>
    invoke<number>('main.App.RunProcess', executable, workingDirectory, args),
  SelectFileDialog: (currentPath: string) => invoke<string>('main.App.SelectFileDialog', currentPath),
  SelectFolderDialog: (defaultDirectory: string) => invoke<string>('main.App.SelectFolderDialog', defaultDirectory),
};

/** The window shell's own calls. */
export const runtime = {
  BrowserOpenURL: (url: string) => invoke<null>('runtime.BrowserOpenURL', url),
  Environment: () => invoke<EnvironmentInfo>('runtime.Environment'),
  Log: (message: string) => invoke<null>('runtime.Log', message),
};

/** The launcher services (their logic runs in the host). */
export const launcher = {
  Config: {
    get: () => invoke<LauncherConfig>('launcher.Config.get'),
  },
  Updater: {
    getState: () => invoke<UpdaterState>('launcher.Updater.getState'),
    checkUpdateAvailable: () => invoke<boolean>('launcher.Updater.checkUpdateAvailable'),
    update: () => invoke<null>('launcher.Updater.update'),
  },
  Launch: {
    launch: () => invoke<number>('launcher.Launch.launch'),
  },
  Authorization: {
    getState: () => invoke<AuthorizationState>('launcher.Authorization.getState'),
    setNickname: (nickname: string | null) => invoke<null>('launcher.Authorization.setNickname', nickname),
    signIn: (nickname: string, password: string) =>
      invoke<{ authorized: boolean }>('launcher.Authorization.signIn', nickname, password),
    getUserAvatar: () => invoke<string | null>('launcher.Authorization.getUserAvatar'),
    logout: () => invoke<null>('launcher.Authorization.logout'),
  },
  Settings: {
    getAll: () => invoke<Settings>('launcher.Settings.getAll'),
    getDefaults: () => invoke<Settings>('launcher.Settings.getDefaults'),
    update: (changes: Partial<Settings>) => invoke<Settings>('launcher.Settings.update', changes),
  },
  News: {
    getAll: () => invoke<NewsPost[]>('launcher.News.getAll'),
  },
  LauncherUpdater: {
    checkLauncherVersion: () => invoke<boolean>('launcher.LauncherUpdater.checkLauncherVersion'),
  },
};
