// Hash routes: "#/news" is the route "news". A path with no route is refused and
// the address goes back to the current route ("news" when there is none yet).

export interface Route {
  path: string;
  redirectTo?: string;
}

export class Router {
  private current: string | null = null;
  private readonly listeners = new Set<(path: string) => void>();

  constructor(private readonly routes: readonly Route[]) {}

  get currentPath(): string | null {
    return this.current;
  }

  start(): void {
    window.addEventListener('hashchange', this.onHashChange);
    this.resolve(Router.pathOf(location.hash));
  }

  stop(): void {
    window.removeEventListener('hashchange', this.onHashChange);
  }

  navigate(path: string): void {
    if (path === this.current) return;
    this.resolve(path);
  }

  /** A link is active on its own route and on the routes below it. */
  isActive(route: string): boolean {
    const cur = this.current;
    return cur !== null && (cur === route || cur.startsWith(`${route}/`));
  }

  subscribe(cb: (path: string) => void): () => void {
    this.listeners.add(cb);
    return () => {
      this.listeners.delete(cb);
    };
  }

  static pathOf(hash: string): string {
    return hash.replace(/^#/, '').replace(/^\//, '').replace(/[?].*$/, '');
  }

  private readonly onHashChange = () => this.resolve(Router.pathOf(location.hash));

  private resolve(requested: string): void {
    let path = requested;
    const route = this.routes.find((r) => r.path === path);
    if (route?.redirectTo !== undefined) path = route.redirectTo;
    else if (!route) path = this.current ?? this.routes.find((r) => r.path === '')?.redirectTo ?? '';
    const target = `#/${path}`;
    if (location.hash !== target) history.replaceState(null, '', target);
    if (path === this.current) return;
    this.current = path;
    for (const cb of [...this.listeners]) cb(path);
  }
}
