// The one queue of messages, failures and questions for the player. The overlay
// shows its newest entry; the entries' callbacks decide when a card goes away.

export enum NotificationType {
  error = 0,
  notification = 1,
}

export enum ActionType {
  primary = 'primary',
  secondary = 'secondary',
}

/** What an action's callback gets: the card on which its button was pressed. */
export interface NotificationCardHandle {
  remove(): void;
}

export interface NotificationAction {
  title: string;
  type: ActionType;
  callback: (card: NotificationCardHandle) => void;
}

export interface Notification {
  type: NotificationType;
  title: string;
  message: string;
  actions?: NotificationAction[];
}

export class NotificationsService {
  private static instance: NotificationsService | null = null;

  static getInstance(): NotificationsService {
    return (NotificationsService.instance ??= new NotificationsService());
  }

  private readonly notifications: Notification[] = [];
  private readonly listeners = new Set<() => void>();

  notify(message: string, title: string, actions?: NotificationAction[] | null): Notification {
    const notification: Notification = {
      type: NotificationType.notification,
      title,
      message,
      actions: actions ?? [{ title: 'ОК', type: ActionType.primary, callback: (card) => card.remove() }],
    };
    this.notifications.push(notification);
    this.changed();
    return notification;
  }

  error(message: string, title: string): Notification {
    const notification: Notification = { type: NotificationType.error, title, message };
    this.notifications.push(notification);
    this.changed();
    return notification;
  }

  /** The queue itself, oldest first. */
  getAll(): readonly Notification[] {
    return this.notifications;
  }

  getLast(): Notification | null {
    return this.notifications.at(-1) ?? null;
  }

  /** Drops the notification and everything queued after it; one not in the queue changes nothing. */
  remove(notification: Notification): void {
    const index = this.notifications.indexOf(notification);
    if (index < 0) return;
    this.notifications.splice(index);
    this.changed();
  }

  hasNotifications(): boolean {
    return this.notifications.length > 0;
  }

  /** Called after every change of the queue; returns the unsubscribe function. */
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
