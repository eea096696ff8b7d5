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

interface AuthState {
  user: UserProfile | null
  accessToken: string | null
  refreshToken: string | null
  setSession: (user: UserProfile | null, accessToken: string | null, refreshToken: string | null) => void
  clear: () => void
}

// Stored as {"state": {user, accessToken, refreshToken}, "version": 0} under
// "mervane-auth"; only the three fields are written, never the actions.
export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      user: null,
      accessToken: null,
      refreshToken: null,
      setSession: (user, accessToken, refreshToken) => set({ user, accessToken, refreshToken }),
      clear: () => set({ user: null, accessToken: null, refreshToken: null }),
    }),
    {
      name: 'mervane-auth',
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ user: s.user, accessToken: s.accessToken, refreshToken: s.refreshToken }),
    },
  ),
)
