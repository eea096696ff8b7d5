import { create } from 'zustand'
import { persist, createJSONStorage } from 'zustand/middleware'

export interface UserProfile {
  id: string
  username: string
  email?: string | null
  full_name?: string | null
  role: string
  is_active?: boolean
  created_at?: number
  must_change_password?: boolean
  password_unset?: boolean
}

/**
 * Why a session ended without the user asking: the server no longer renews
 * it, it refused the account itself (switched off, removed), or another tab
 * of this browser signed out.
 */
export type SessionEndReason = 'expired' | 'refused' | 'elsewhere'

export interface EndedSession {
  user: UserProfile
  reason: SessionEndReason
  /** The server's own words when it refused the account. */
  message?: string
}

interface AuthState {
  user: UserProfile | null
  accessToken: string | null
  refreshToken: string | null
  /**
   * Set while this tab's session has ended on its own: the pages stay
   * mounted with what the user typed, under a sign-in prompt. Kept in this
   * tab's memory only, never stored.
   */
  ended: EndedSession | null
  setSession: (user: UserProfile | null, accessToken: string | null, refreshToken: string | null) => void
  /** Signing out: every page returns to the sign-in gate, at the dashboard's address. */
  clear: () => void
  /** The session ended without the user asking: the tokens go, the open pages stay. */
  endSession: (reason: SessionEndReason, message?: string) => void
}

/**
 * The user the open pages belong to: the signed-in user, or while a session
 * that ended on its own waits for signing in again, the user it was. The
 * pages keep their rights and names meanwhile, so nothing on them is torn down.
 */
export const shownUser = (s: Pick<AuthState, 'user' | 'ended'>): UserProfile | null => s.user ?? s.ended?.user ?? null

export const AUTH_STORAGE_KEY = 'mervane-auth'
const signedOut = { user: null, accessToken: null, refreshToken: null }

/**
 * Why the shared session ended, as the tab that saw the server's answer
 * tells the others: they only see the stored session go, and would take it
 * for a sign-out there. Not stored: it means something only at that moment.
 */
interface Ending {
  userId: string
  reason: 'expired' | 'refused'
  message?: string
}
const endings: BroadcastChannel | null = (() => {
  if (typeof BroadcastChannel === 'undefined') return null
  const channel = new BroadcastChannel('mervane-session-end')
  // Outside a browser (the tests) an open channel would keep the process alive.
  ;(channel as unknown as { unref?: () => void }).unref?.()
  return channel
})()
// The last ending another tab told of, for the storage change that may come
// after it; a session begun since makes it old news.
let heard: (Ending & { at: number }) | null = null
const HEARD_FOR_MS = 10_000

// Stored as {"state": {user, accessToken, refreshToken}, "version": 0} under
// "mervane-auth"; only the three fields are written, never the actions.
export const useAuthStore = create<AuthState>()(
  persist(
    (set, get) => ({
      ...signedOut,
      ended: null,
      setSession: (user, accessToken, refreshToken) => {
        heard = null
        set({ user, accessToken, refreshToken, ended: null })
      },
      clear: () => {
        // The pages go, and their address with them: the sign-in gate left
        // behind holds no one's page, so a session another tab begins later
        // opens this tab on the dashboard, not at the signed-out user's page.
        window.history.replaceState(null, '', '/')
        set({ ...signedOut, ended: null })
      },
      endSession: (reason, message) => {
        const s = get()
        const endsHere = !s.ended && !!s.user && !!s.accessToken
        set({
          ...signedOut,
          ended: s.ended ?? (endsHere && s.user ? { user: s.user, reason, ...(message ? { message } : {}) } : null),
        })
        if (endsHere && s.user && reason !== 'elsewhere') {
          const ending: Ending = { userId: s.user.id, reason, ...(message ? { message } : {}) }
          endings?.postMessage(ending)
        }
      },
    }),
    {
      name: AUTH_STORAGE_KEY,
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ user: s.user, accessToken: s.accessToken, refreshToken: s.refreshToken }),
    },
  ),
)

interface StoredTokens {
  user: UserProfile | null
  accessToken: string | null
  refreshToken: string | null
}

function readStored(): StoredTokens | null {
  try {
    const raw = localStorage.getItem(AUTH_STORAGE_KEY)
    if (!raw) return { ...signedOut }
    const state = (JSON.parse(raw) as { state?: Partial<StoredTokens> })?.state
    return {
      user: state?.user ?? null,
      accessToken: state?.accessToken ?? null,
      refreshToken: state?.refreshToken ?? null,
    }
  } catch {
    return null
  }
}

/**
 * Takes the session as stored now, which another tab of the browser may have
 * renewed, signed in or signed out since this tab last wrote it: every tab
 * shares one session. Renewed tokens replace this tab's; a session signed out
 * elsewhere ends here too, keeping this tab's open pages for signing in again.
 * A session of another user than the one this tab's pages belong to opens on
 * the dashboard, as a sign-in here does: the frame is built anew for that
 * user (what the previous one had typed lives only in this tab's frame and
 * goes with it), and must not open at the previous user's page. A tab that
 * showed no one's pages keeps its address and opens there.
 */
export function adoptStoredSession(): void {
  const stored = readStored()
  if (!stored) return
  const now = useAuthStore.getState()
  if (stored.accessToken === now.accessToken && stored.refreshToken === now.refreshToken) return
  if (stored.accessToken) {
    // A tab that showed nobody (at the sign-in gate, maybe opened on a link
    // while signed out) holds no one's page: it opens at its own address.
    const shown = shownUser(now)
    if (shown && stored.user?.id !== shown.id) window.history.replaceState(null, '', '/')
    heard = null
    useAuthStore.setState({ ...stored, ended: null })
  } else if (now.accessToken) {
    useAuthStore.getState().endSession('elsewhere')
    explainEndedElsewhere()
  }
}

/**
 * A session this tab saw end elsewhere takes the reason the other tab told,
 * when it told one lately for the same user: an expired session is not a
 * sign-out, and a refused account is not to be signed in to again.
 */
function explainEndedElsewhere(): void {
  const { ended } = useAuthStore.getState()
  if (!heard || ended?.reason !== 'elsewhere' || ended.user.id !== heard.userId) return
  if (Date.now() - heard.at > HEARD_FOR_MS) return
  const { reason, message } = heard
  useAuthStore.setState({ ended: { user: ended.user, reason, ...(message ? { message } : {}) } })
}

if (endings) {
  endings.onmessage = (e: MessageEvent<Ending>) => {
    if (e.data?.reason !== 'expired' && e.data?.reason !== 'refused') return
    heard = { ...e.data, at: Date.now() }
    explainEndedElsewhere()
  }
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (e) => {
    if (e.key === AUTH_STORAGE_KEY || e.key === null) adoptStoredSession()
  })
}
