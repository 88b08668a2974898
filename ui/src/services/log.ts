// The page's diagnostic log: failure texts only, never a password or a token.
import { runtime } from '../bridge';

export function failureText(failure: unknown): string {
  if (typeof failure === 'string') return failure;
  if (failure instanceof Error) return failure.message;
  return String(failure);
}

export function logFailure(context: string, failure: unknown): void {
  const text = `${context}: ${failureText(failure)}`;
  console.error(text);
  runtime.Log(text).catch(() => {});
}
