import i18n from 'i18next'
import { initReactI18next } from 'react-i18next'
import vi from './vi'
import en from './en'

// The shared tree: the texts of the sign-in screens, the frame and the
// shared components. The pages' own texts join it with the signed-in frame
// (./pageTexts), so the sign-in screen does not wait for them.
// The stored language is the start language, read before the first screen.
function storedLang(): 'vi' | 'en' {
  try {
    const raw = localStorage.getItem('mervane-app-store')
    const lang = raw ? (JSON.parse(raw) as { state?: { lang?: unknown } }).state?.lang : undefined
    return lang === 'en' ? 'en' : 'vi'
  } catch {
    return 'vi'
  }
}

void i18n.use(initReactI18next).init({
  resources: {
    vi: { translation: structuredClone(vi) },
    en: { translation: structuredClone(en) },
  },
  lng: storedLang(),
  fallbackLng: 'vi',
  // React escapes whatever it renders; texts are never injected as HTML.
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
  showSupportNotice: false,
})

export const t = (key: string, values?: Record<string, unknown>): string => i18n.t(key, values ?? {}) as string

export default i18n
