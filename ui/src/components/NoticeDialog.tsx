import { Fragment, useEffect, useRef, type ReactNode } from 'react'
import { useTranslation } from 'react-i18next'
import { useNavigate } from 'react-router'
import { useNoticeStore, type DocRef } from '../stores/notice'
import { DocLink } from './DocLink'
import { Modal } from './Modal'

/** Splits the message at bracketed numbers that name one of the refs; those become links. */
function linkify(
  message: string,
  refs: DocRef[],
  go: (href: string) => void,
): { nodes: ReactNode[]; used: Set<DocRef> } {
  const used = new Set<DocRef>()
  const nodes: ReactNode[] = []
  const re = /\[([^\]\n]+)\]/g
  let last = 0
  let m: RegExpExecArray | null
  let k = 0
  while ((m = re.exec(message))) {
    const ref = refs.find((r) => r.no === m![1])
    if (!ref) continue
    nodes.push(<Fragment key={k++}>{message.slice(last, m.index)}</Fragment>)
    nodes.push(<DocLink key={k++} docRef={ref} onNavigate={go} />)
    used.add(ref)
    last = m.index + m[0].length
  }
  nodes.push(<Fragment key={k}>{message.slice(last)}</Fragment>)
  return { nodes, used }
}

export function NoticeDialog() {
  const { t } = useTranslation()
  const notice = useNoticeStore((s) => s.notice)
  const close = useNoticeStore((s) => s.close)
  const navigate = useNavigate()
  const btn = useRef<HTMLButtonElement>(null)
  useEffect(() => {
    if (notice) btn.current?.focus()
  }, [notice])
  if (!notice) return null
  const go = (href: string) => {
    close()
    navigate(href)
  }
  const { nodes, used } = linkify(notice.message, notice.refs, go)
  const rest = notice.refs.filter((r) => !used.has(r))
  const title =
    notice.refs.length > 0
      ? t('blocked.title')
      : notice.kind === 'error'
        ? t('blocked.errorTitle')
        : t('blocked.infoTitle')
  return (
    <Modal
      open
      onClose={close}
      title={title}
      size="sm"
      z={900}
      footer={
        <button
          ref={btn}
          type="button"
          className="h-9 rounded-lg bg-brand-gradient px-4 font-medium text-white"
          onClick={close}
        >
          {t('blocked.close')}
        </button>
      }
    >
      <p className="whitespace-pre-line">{nodes}</p>
      {rest.length > 0 && (
        <div className="mt-3">
          <p className="text-xs font-semibold text-muted-foreground">{t('blocked.relatedDocs')}</p>
          <ul className="mt-1 flex flex-wrap gap-x-3 gap-y-1">
            {rest.map((r, i) => (
              <li key={`${r.doc_type}-${r.id}-${i}`}>
                <DocLink docRef={r} onNavigate={go} />
              </li>
            ))}
          </ul>
        </div>
      )}
      {notice.more > 0 && (
        <p className="mt-1 text-xs text-muted-foreground">{t('blocked.andMore', { count: notice.more })}</p>
      )}
      {notice.refs.length > 0 && <p className="mt-3 text-xs text-muted-foreground">{t('blocked.clickHint')}</p>}
    </Modal>
  )
}
