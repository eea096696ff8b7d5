import i18n from 'i18next'
import { initReactI18next } from 'react-i18next'
import vi from './vi'
import en from './en'

// Each page folder keeps its own texts beside its code, in `texts.ts`, which
// exports `vi` and `en` (typed `typeof vi`, so a missing English key fails the
// type check). They are merged here into the one resource tree, so two pages
// written side by side never edit the same lines.
type TextTree = { [key: string]: string | TextTree }
type TextPart = { vi: TextTree; en: TextTree }

const parts = import.meta.glob<TextPart>('../features/*/texts.ts', { eager: true })

/** Leaf keys defined twice; a page must not silently replace another page's text. */
export const textCollisions: string[] = []

function mergeTexts(into: TextTree, from: TextTree, where: string): void {
  for (const [key, value] of Object.entries(from)) {
    const path = where ? `${where}.${key}` : key
    const have = into[key]
    if (typeof value === 'string') {
      if (have !== undefined) textCollisions.push(path)
      into[key] = value
    } else if (have === undefined) {
      into[key] = structuredClone(value)
    } else if (typeof have === 'string') {
      textCollisions.push(path)
      into[key] = structuredClone(value)
    } else {
      mergeTexts(have, value, path)
    }
  }
}

function buildTexts(base: TextTree, lang: keyof TextPart): TextTree {
  const tree = structuredClone(base)
  for (const file of Object.keys(parts).sort()) mergeTexts(tree, parts[file][lang], lang)
  return tree
}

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
    vi: { translation: buildTexts(vi as unknown as TextTree, 'vi') },
    en: { translation: buildTexts(en as unknown as TextTree, 'en') },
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
