import { create } from 'zustand'
import { persist, createJSONStorage } from 'zustand/middleware'
import i18n from '../i18n'

export type Theme = 'system' | 'light' | 'dark'
export type Lang = 'vi' | 'en'

interface AppState {
  theme: Theme
  lang: Lang
  sidebarCollapsed: boolean
  setTheme: (t: Theme) => void
  setLang: (l: Lang) => void
  setSidebarCollapsed: (c: boolean) => void
}

/** "system" follows the operating system's preference at this moment (no live listener). */
export function applyTheme(theme: Theme): void {
  const dark =
    theme === 'dark' ||
    (theme === 'system' &&
      typeof window.matchMedia === 'function' &&
      window.matchMedia('(prefers-color-scheme: dark)').matches)
  document.documentElement.classList.toggle('dark', dark)
}

export const useAppStore = create<AppState>()(
  persist(
    (set) => ({
      theme: 'system',
      lang: 'vi',
      sidebarCollapsed: false,
      setTheme: (theme) => {
        applyTheme(theme)
        set({ theme })
      },
      setLang: (lang) => {
        void i18n.changeLanguage(lang)
        set({ lang })
      },
      setSidebarCollapsed: (sidebarCollapsed) => set({ sidebarCollapsed }),
    }),
    {
      name: 'mervane-app-store',
      version: 0,
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ theme: s.theme, lang: s.lang, sidebarCollapsed: s.sidebarCollapsed }),
      onRehydrateStorage: () => (state) => {
        if (!state) return
        applyTheme(state.theme)
        if (i18n.language !== state.lang) void i18n.changeLanguage(state.lang)
      },
    },
  ),
)
