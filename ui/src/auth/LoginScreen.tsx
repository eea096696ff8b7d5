import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { Button } from '../components/Button'
import { Modal } from '../components/Modal'
import { AuthFrame } from './AuthFrame'
import { beginSession } from './beginSession'
import { SignInFields, useSignIn } from './SignIn'

/** `ownerMissing`: the server has no account yet (seen from a browser, which never creates the first owner). */
export function LoginScreen({ ownerMissing = false }: { ownerMissing?: boolean }) {
  const { t } = useTranslation()
  const form = useSignIn('', beginSession)
  const [forgot, setForgot] = useState(false)

  return (
    <AuthFrame titleKeys={['auth.smartTitleLine1', 'auth.smartTitleLine2', 'auth.smartSubtitle']}>
      <h1 className="text-2xl font-semibold">{t('auth.loginTitle')}</h1>
      <p className="mb-6 text-sm text-muted-foreground">{t('auth.loginSubtitle')}</p>
      {ownerMissing && (
        <p role="note" className="mb-4 rounded-lg border border-info/30 bg-info/10 px-3 py-2 text-sm text-info">
          {t('auth.ownerMissingHint')}
        </p>
      )}
      <form onSubmit={(e) => void form.submit(e)} className="space-y-4" noValidate>
        <SignInFields form={form} usernamePlaceholder={t('auth.usernamePlaceholder')} />
        <div className="flex justify-end">
          <button type="button" className="text-xs text-primary hover:underline" onClick={() => setForgot(true)}>
            {t('auth.forgotPassword')}
          </button>
        </div>
        <Button type="submit" size="lg" loading={form.busy} className="w-full justify-center">
          {t('auth.loginButton')}
        </Button>
      </form>
      <Modal
        open={forgot}
        onClose={() => setForgot(false)}
        title={t('auth.forgotPasswordTitle')}
        size="sm"
        footer={<Button onClick={() => setForgot(false)}>{t('common.close')}</Button>}
      >
        <p>{t('auth.forgotPasswordStaff')}</p>
      </Modal>
    </AuthFrame>
  )
}
