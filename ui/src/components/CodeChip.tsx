import { useState } from 'react'
import { useTranslation } from 'react-i18next'
import { PenLine } from 'lucide-react'
import { PromptDialog } from './ConfirmDialog'

/**
 * A master record's code in monospace. When renaming is allowed, a rename
 * button shows on hover (and on keyboard focus) and asks for the new code;
 * an unchanged answer does nothing. The page makes the call and reports its
 * failure, so one chip serves every master list.
 */
export function CodeChip({
  code,
  canRename,
  promptTitle,
  onRename,
}: {
  code?: string | null
  canRename?: boolean
  /** The question of the prompt, e.g. "Đổi mã KH "KH001" thành:". */
  promptTitle?: string
  onRename?: (newCode: string) => void | Promise<void>
}) {
  const { t } = useTranslation()
  const [asking, setAsking] = useState(false)
  const text = code ?? ''
  return (
    <span className="group inline-flex items-center gap-1">
      <span className="code-word font-mono">{text || '—'}</span>
      {canRename && onRename && text && (
        // The dialog is drawn in a portal, but React still bubbles its clicks
        // through this cell: without the stop a click in it would open the row.
        <span onClick={(e) => e.stopPropagation()} onMouseDown={(e) => e.stopPropagation()}>
          <button
            type="button"
            aria-label={`${t('actions.renameCode')}: ${text}`}
            title={t('actions.renameCode')}
            className="rounded p-0.5 text-muted-foreground opacity-0 transition hover:bg-accent focus-visible:opacity-100 group-hover:opacity-100"
            onClick={() => setAsking(true)}
          >
            <PenLine className="h-3.5 w-3.5" aria-hidden />
          </button>
          {asking && (
            <PromptDialog
              open
              title={promptTitle ?? t('actions.renameCode')}
              label={t('actions.renameCode')}
              defaultValue={text}
              onSubmit={(v) => {
                setAsking(false)
                if (v !== text) void onRename(v)
              }}
              onClose={() => setAsking(false)}
            />
          )}
        </span>
      )}
    </span>
  )
}
