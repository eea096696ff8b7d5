import i18n from '.'
import vi from './vi'
import en from './en'

// Each page folder keeps its own texts beside its code, in `texts.ts`, which
// exports `vi` and `en` (typed `typeof vi`, so a missing English key fails the
// type check). They are merged here into the one resource tree, so two pages
// written side by side never edit the same lines. This module comes with the
// signed-in frame, not with the sign-in screen, which needs none of them.
// The shared parts (the report frame, the master-data kit, the printed
// documents) keep theirs beside their code in components/ and lib/print.
type TextTree = { [key: string]: string | TextTree }
type TextPart = { vi: TextTree; en: TextTree }

const parts = import.meta.glob<TextPart>(
  ['../features/*/texts.ts', '../components/*/texts.ts', '../lib/print/texts.ts'],
  { eager: true },
)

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

// The whole tree replaces the shared one: the shared keys are in it as they were.
i18n.addResourceBundle('vi', 'translation', buildTexts(vi as unknown as TextTree, 'vi'), true, true)
i18n.addResourceBundle('en', 'translation', buildTexts(en as unknown as TextTree, 'en'), true, true)
