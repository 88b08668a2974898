import { html } from 'lit';
import { live } from 'lit/directives/live.js';

import { App, launcher, type Settings } from '../bridge';
import { failureText, logFailure } from '../services/log';
import { ActionType, NotificationsService } from '../services/notifications';
import { joinPath, toForwardSlashes } from '../services/paths';
import { serialQueue } from '../services/serial';
import { UpdaterStateStore } from '../services/updater-state';
import { LightElement } from './light-element';

const MIN_RAM_MB = 512;
const RAM_BLOCK_MB = 512;
const RAM_RESERVE_MB = 1024;

export interface RamBounds {
  min: number;
  max: number;
}

export function bytesToMegabytes(bytes: number): number {
  return Math.floor(bytes / 1024 / 1024);
}

/** The slider's bounds for a machine with totalMB of memory; the step equals the minimum. */
export function ramBounds(totalMB: number): RamBounds {
  const min = Math.min(MIN_RAM_MB, totalMB);
  const max = Math.max(totalMB - (totalMB % RAM_BLOCK_MB) - RAM_RESERVE_MB, min);
  return { min, max };
}

function pick(stored: Partial<Settings> | null, defaults: Settings): Settings {
  const s = stored ?? {};
  const text = (v: unknown, d: string | null) => (v === undefined ? d : typeof v === 'string' ? v : null);
  return {
    ram: typeof s.ram === 'number' && Number.isFinite(s.ram) ? s.ram : defaults.ram,
    customJavaPath: text(s.customJavaPath, defaults.customJavaPath),
    customLaunchParams: text(s.customLaunchParams, defaults.customLaunchParams),
  };
}

function isObject(v: unknown): v is Record<string, unknown> {
  return !!v && typeof v === 'object' && !Array.isArray(v);
}

/** Memory, Java and launch parameters, saved at every change; maintenance of the client folder. */
export class SettingsScreen extends LightElement {
  static override properties = {
    form: { state: true },
    bounds: { state: true },
    loaded: { state: true },
  };

  readonly updater = UpdaterStateStore.getInstance();
  readonly notifications = NotificationsService.getInstance();

  form: Settings = { ram: 4096, customJavaPath: null, customLaunchParams: null };
  bounds: RamBounds = { min: MIN_RAM_MB, max: MIN_RAM_MB };
  /** False until the stored settings have been read; nothing is saved before that. */
  loaded = false;
  // Saves leave in the order of the changes, so the last change is the one that stays.
  private readonly saves = serialQueue();
  private unsubscribe: (() => void) | null = null;

  override connectedCallback(): void {
    super.connectedCallback();
    this.unsubscribe = this.updater.subscribe(() => this.requestUpdate());
    void this.init();
  }

  override disconnectedCallback(): void {
    super.disconnectedCallback();
    this.unsubscribe?.();
    this.unsubscribe = null;
  }

  private async init(): Promise<void> {
    try {
      const [defaults, stored] = await Promise.all([launcher.Settings.getDefaults(), launcher.Settings.getAll()]);
      if (!isObject(defaults) || !isObject(stored)) throw new Error('the settings could not be read');
      this.form = pick(stored as Partial<Settings>, pick(defaults as Partial<Settings>, this.form));
      this.loaded = true;
    } catch (err) {
      // Without the stored values a save would overwrite them with defaults.
      logFailure('settings', err);
      return;
    }
    let total: number;
    try {
      const bytes = await App.GetMaxMemory();
      if (typeof bytes !== 'number' || !Number.isFinite(bytes) || bytes < 0) throw new Error(`memory size ${String(bytes)}`);
      total = bytesToMegabytes(bytes);
    } catch (err) {
      logFailure('memory size', err);
      return;
    }
    this.bounds = ramBounds(total);
    await this.updateComplete;
    // On the next turn, once the slider shows its new bounds: lower (never raise) and save.
    setTimeout(() => this.change({ ram: Math.min(this.form.ram, this.bounds.max) }), 0);
  }

  /** Applies a change to the form and saves the whole form. */
  change(partial: Partial<Settings>): void {
    this.form = { ...this.form, ...partial };
    this.updateSettings();
  }

  private updateSettings(): void {
    if (!this.loaded || !this.isConnected) return;
    const value = { ...this.form };
    this.saves(() => launcher.Settings.update(value)).catch((err: unknown) => logFailure('settings update', err));
  }

  async selectJavaPath(): Promise<void> {
    let chosen: string;
    try {
      chosen = await App.SelectFileDialog(this.form.customJavaPath ?? '');
    } catch (err) {
      logFailure('file dialog', err);
      this.notifications.notify(failureText(err), 'Ошибка выбора папки');
      return;
    }
    if (typeof chosen === 'string' && chosen !== '') this.change({ customJavaPath: chosen });
  }

  resetJavaPath(): void {
    this.change({ customJavaPath: null });
  }

  async openUserModsFolder(): Promise<void> {
    try {
      const [home, config] = await Promise.all([App.GetHomePath(), launcher.Config.get()]);
      await App.OpenFolder(joinPath(toForwardSlashes(home), config.clientFolder, config.userModsFolder));
    } catch (err) {
      logFailure('user mods folder', err);
      this.notifications.notify(failureText(err), 'Ошибка открытия папки');
    }
  }

  resetConfigsClick(): void {
    if (this.updater.updateInProcess) return;
    this.notifications.notify('Все ваши настройки будут сброшены. Вы уверены что хотите продолжить?', 'Подтвердите действие', [
      {
        title: 'Да',
        type: ActionType.primary,
        callback: (card) => {
          void this.resetConfigs();
          card.remove();
        },
      },
      { title: 'Нет', type: ActionType.secondary, callback: (card) => card.remove() },
    ]);
  }

  async resetConfigs(): Promise<void> {
    let client: string;
    try {
      const [home, config] = await Promise.all([App.GetHomePath(), launcher.Config.get()]);
      client = joinPath(home, config.clientFolder);
    } catch (err) {
      logFailure('reset configs', err);
      return;
    }
    // Missing entries are the normal case; every removal has ended before the update.
    await Promise.allSettled([
      App.RemoveDir(joinPath(client, 'config')),
      App.RemoveDir(joinPath(client, 'CustomSkinLoader')),
      App.Remove(joinPath(client, 'options.txt')),
      App.Remove(joinPath(client, 'keybindings.txt')),
    ]);
    await this.runUpdate();
  }

  resetClientClick(): void {
    if (this.updater.updateInProcess) return;
    void this.runUpdate();
  }

  private async runUpdate(): Promise<void> {
    try {
      await this.updater.update();
    } catch (err) {
      logFailure('update', err);
      this.notifications.notify(failureText(err), 'Ошибка обновления клиента');
    }
  }

  protected override render() {
    const f = this.form;
    const updating = this.updater.updateInProcess;
    return html`<div class="settings">
      <form class="settings__form" @submit=${(e: Event) => e.preventDefault()}>
        <div class="settings__row">
          <label class="settings__label" for="settings-ram">${' Выделяемая оперативная память: '}</label>
          <div class="settings__ram">
            <span class="settings__ram-value">${f.ram}MB</span>
            <input
              id="settings-ram"
              class="settings__ram-slider"
              type="range"
              min=${this.bounds.min}
              max=${this.bounds.max}
              step=${this.bounds.min}
              .value=${live(String(f.ram))}
              @input=${(e: Event) => this.change({ ram: Number((e.target as HTMLInputElement).value) })}
            />
          </div>
        </div>
        <div class="settings__row">
          <label class="settings__label" for="settings-java">Путь до установленной Java:</label>
          <div class="settings__java">
            <input
              id="settings-java"
              class="settings__input settings__java-path"
              type="text"
              readonly
              placeholder="Используется рекомендуемая Java"
              .value=${live(f.customJavaPath ?? '')}
            />
            <button class="settings__button" type="button" @click=${() => this.selectJavaPath()}>${' Выбрать '}</button>
            <button class="settings__button" type="button" @click=${() => this.resetJavaPath()}>${' Сброс '}</button>
          </div>
        </div>
        <div class="settings__row">
          <label class="settings__label" for="settings-params">${' Параметры запуска: '}</label>
          <input
            id="settings-params"
            class="settings__input settings__params"
            type="text"
            placeholder="Параметры запуска по умолчанию"
            .value=${live(f.customLaunchParams ?? '')}
            @input=${(e: Event) => this.change({ customLaunchParams: (e.target as HTMLInputElement).value })}
          />
        </div>
        <div class="settings__row settings__row--end">
          <button class="settings__button" type="button" @click=${() => this.openUserModsFolder()}>
            ${' Открыть папку пользовательских модов '}
          </button>
        </div>
        <div class="settings__row settings__row--end">
          <button class="settings__button settings__button--secondary" type="button" ?disabled=${updating} @click=${() => this.resetConfigsClick()}>
            ${' Сбросить конфигурации '}
          </button>
          <button class="settings__button" type="button" ?disabled=${updating} @click=${() => this.resetClientClick()}>
            ${' Восстановить клиент '}
          </button>
        </div>
      </form>
    </div>`;
  }
}

customElements.define('app-settings', SettingsScreen);
