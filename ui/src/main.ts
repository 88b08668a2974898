// Entry point: the bridge first, then the components; <app-root> in index.html comes to life.
import './bridge';

import { logFailure } from './services/log';

window.addEventListener('error', (e) => logFailure('page error', e.error ?? e.message));
window.addEventListener('unhandledrejection', (e) => logFailure('unhandled rejection', e.reason));

import('./components/app-root').catch((err: unknown) => logFailure('the application could not start', err));
