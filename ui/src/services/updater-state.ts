// The page's copy of the updater's state. The host pushes every change; this store only
// mirrors it for the components that draw from it (launch button, settings screen).
import { launcher, on, type UpdaterState } from '../bridge';

function isState(v: unknown): v is UpdaterState {
  return !!v && typeof v === 'object' && typeof (v as UpdaterState).updateAvailable === 'boolean';
}

export class UpdaterStateStore {
  private static instance: UpdaterStateStore | null = null;

  static getInstance(): UpdaterStateStore {
    return (UpdaterStateStore.instance ??= new UpdaterStateStore());
  }

  updateAvailable = false;
  updateInProcess = false;
  updateStatus = 0;

  private readonly listeners = new Set<() => void>();
  private readonly statusListeners = new Set<(percent: number) => void>();
  // Bumped by every pushed change, so an older snapshot never overwrites a newer event.
  private revision = 0;

  private constructor() {
    on('updaterStateChanged', (state) => {
      if (!isState(state)) return;
      this.revision++;
      this.apply(state);
    });
    on('updateStatusChanged', (percent) => {
      if (typeof percent !== 'number') return;
      this.revision++;
      this.updateStatus = percent;
      for (const cb of [...this.statusListeners]) cb(percent);
      this.changed();
    });
    this.refresh();
  }

  /** Re-reads the whole state from the host unless a pushed change overtakes the answer. */
  refresh(): void {
    const asked = this.revision;
    launcher.Updater.getState().then(
      (state) => {
        if (asked === this.revision && isState(state)) this.apply(state);
      },
      () => {},
    );
  }

  /** The start-up check; the store takes the answer as the new updateAvailable. */
  async checkUpdateAvailable(): Promise<boolean> {
    const available = (await launcher.Updater.checkUpdateAvailable()) === true;
    this.revision++;
    this.updateAvailable = available;
    this.changed();
    return available;
  }

  /** Runs a synchronisation; rejects with its message. */
  async update(): Promise<void> {
    // Seen as running from the click on, so no second update can be started meanwhile.
    this.revision++;
    this.updateInProcess = true;
    this.changed();
    try {
      await launcher.Updater.update();
    } finally {
      // However it ended, it is no longer running; the rest comes from the host.
      this.revision++;
      this.updateInProcess = false;
      this.changed();
      this.refresh();
    }
  }

  subscribe(cb: () => void): () => void {
    this.listeners.add(cb);
    return () => {
      this.listeners.delete(cb);
    };
  }

  /** updateStatusChanged as the host raised it. */
  onStatus(cb: (percent: number) => void): () => void {
    this.statusListeners.add(cb);
    return () => {
      this.statusListeners.delete(cb);
    };
  }

  private apply(state: UpdaterState): void {
    this.updateAvailable = state.updateAvailable;
    this.updateInProcess = state.updateInProcess;
    this.updateStatus = state.updateStatus;
    this.changed();
  }

  private changed(): void {
    for (const cb of [...this.listeners]) cb();
  }
}
