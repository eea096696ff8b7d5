// The server calls of the sign-in gate and the account: whether the server
// answers, whether it still waits for its first owner, signing in, creating
// that owner, changing the password and signing out.
import { api } from '../api/client'
import type { AuthAnswer } from './beginSession'

export { signOut } from '../api/client'

/** Whether the server answers its health route within 3 s. */
export async function serverAnswers(): Promise<boolean> {
  try {
    await api.get('/health', { timeout: 3_000 })
    return true
  } catch {
    return false
  }
}

/** Whether the shop still has no owner account; rejects when the server does not say. */
export async function fetchNeedsSetup(timeout: number): Promise<boolean> {
  const res = await api.get('/auth/status', { timeout })
  return Boolean((res.data as { needs_setup?: unknown } | undefined)?.needs_setup)
}

export async function signIn(username: string, password: string): Promise<AuthAnswer> {
  return (await api.post<AuthAnswer>('/auth/login', { username, password })).data
}

/** The shop's first account, its owner. */
export interface OwnerRegistration {
  username: string
  password: string
  full_name: string
  email?: string
}

export async function registerOwner(owner: OwnerRegistration): Promise<AuthAnswer> {
  return (await api.post<AuthAnswer>('/auth/register', owner)).data
}

/** The session's new tokens after a password change; a server that sends none keeps the old ones. */
export interface PasswordChangeAnswer {
  access_token?: string
  refresh_token?: string
}

/** Replaces the signed-in user's password (`oldPassword` empty for an account that has none yet). */
export async function changePassword(oldPassword: string, newPassword: string): Promise<PasswordChangeAnswer> {
  const res = await api.post('/auth/change-password', { old_password: oldPassword, new_password: newPassword })
  return (res.data ?? {}) as PasswordChangeAnswer
}
