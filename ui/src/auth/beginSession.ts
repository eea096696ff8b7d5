import { useAuthStore, type UserProfile } from '../stores/auth'

export interface AuthAnswer {
  user: UserProfile
  access_token: string
  refresh_token: string
}

/**
 * Signs the answer's user in. The frame opens on the dashboard, whatever
 * address the sign-in screen was shown at; it brings its router along and
 * reads the address when it mounts, so the address is set first.
 */
export function beginSession(answer: AuthAnswer): void {
  window.history.replaceState(null, '', '/')
  useAuthStore.getState().setSession(answer.user, answer.access_token, answer.refresh_token)
}
