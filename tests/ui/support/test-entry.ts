// The app as main.ts starts it, with its services reachable from the tests.
import '../../../ui/src/main';

import * as bridge from '../../../ui/src/bridge';
import { ActionType, NotificationsService, NotificationType } from '../../../ui/src/services/notifications';
import { appRouter } from '../../../ui/src/services/routes';

(window as unknown as Record<string, unknown>).__ef = {
  notifications: NotificationsService.getInstance(),
  ActionType,
  NotificationType,
  router: appRouter,
  bridge,
};
