import { useTranslation } from 'react-i18next'
import { useAppStore } from '../stores/app'

export function LangButton() {
  const lang = useAppStore((s) => s.lang)
  const setLang = useAppStore((s) => s.setLang)
  const { t } = useTranslation()
  return (
    <button
      type="button"
      aria-label={t('header.switchLanguage')}
      onClick={() => setLang(lang === 'vi' ? 'en' : 'vi')}
      className="h-8 rounded-lg border px-2 text-xs font-semibold hover:bg-accent"
    >
      {lang === 'vi' ? 'EN' : 'VI'}
    </button>
  )
}
