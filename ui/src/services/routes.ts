import { Router } from './router';

/** The route table of the shell; each route's screen is chosen in app-root. */
export const appRouter = new Router([
  { path: 'news' },
  { path: 'addons' },
  { path: 'settings' },
  { path: '', redirectTo: 'news' },
]);
