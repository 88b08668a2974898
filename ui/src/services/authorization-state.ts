// The page's view of the session: whether a token is held (never the token itself) and the
// nickname. The host pushes tokenChanged; the nickname changes only through this page.
import { type AuthorizationState, launcher, on } from '../bridge';
import { serialQueue } from './serial';

export class AuthorizationStateStore {
  private static instance: AuthorizationStateStore | null = null;

  static getInstance(): AuthorizationStateStore {
    return (AuthorizationStateStore.instance ??= new AuthorizationStateStore());
  }

  authorized = false;
  nickname: string | null = null;
  /** Settles once the host's session has been read (or could not be). */
  readonly ready: Promise<void>;

  private readonly listeners = new Set<() => void>();
  private tokenSeen = false;
  private readonly writes = serialQueue();

  private constructor() {
    on('tokenChanged', (data) => {
      this.tokenSeen = true;
      this.authorized = !!data && (data as { authorized?: unknown }).authorized === true;
      this.changed();
    });
    this.ready = launcher.Authorization.getState().then(
      (state: AuthorizationState | null) => {
        if (!state || typeof state !== 'object') return;
        // A tokenChanged that came first is newer than this snapshot.
        if (!this.tokenSeen) this.authorized = state.authorized === true;
        this.nickname = typeof state.nickname === 'string' && state.nickname !== '' ? state.nickname : null;
        this.changed();
      },
      () => {},
    );
  }

  /** Stores the nickname (an empty one deletes it). */
  setNickname(nickname: string): Promise<null> {
    const value = nickname === '' ? null : nickname;
    this.nickname = value;
    return this.writes(() => launcher.Authorization.setNickname(value));
  }

  /** Signs in; the host keeps the token and raises tokenChanged. Rejects with the sign-in message. */
  async signIn(nickname: string, password: string): Promise<boolean> {
    this.nickname = nickname === '' ? null : nickname;
    const answer = await this.writes(() => launcher.Authorization.signIn(nickname, password));
    return !!answer && answer.authorized === true;
  }

  getUserAvatar(): Promise<string | null> {
    return launcher.Authorization.getUserAvatar();
  }

  logout(): Promise<null> {
    return launcher.Authorization.logout();
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => {
      this.listeners.delete(cb);
    };
  }

  private changed(): void {
    for (const cb of [...this.listeners]) cb();
  }
}
