import type { DocRef } from '../stores/notice'

const pages: Record<string, string> = {
  sale: '/sales',
  purchase: '/purchases',
  sale_return: '/sales-returns',
  purchase_return: '/purchase-returns',
  receipt: '/receipts',
  payment: '/payments',
  transfer: '/transfers',
  quotation: '/quotations',
  disposal: '/stock-disposals',
  adjustment: '/stock-adjustments',
  opening_stock: '/opening-stock',
  deposit: '/deposits',
  debt_netting: '/debt-netting',
  internal_transfer: '/internal-transfers',
}

/** The page address of a document, or null when its type has no page. */
export function docHref(ref: DocRef): string | null {
  let base = pages[ref.doc_type]
  if (!base) return null
  // Debt adjustments share the netting type; their numbers start with DCN.
  if (ref.doc_type === 'debt_netting' && /^dcn/i.test(ref.no ?? '')) base = '/debt-adjustments'
  return `${base}?open=${encodeURIComponent(ref.id)}`
}

export function DocLink({ docRef, onNavigate }: { docRef: DocRef; onNavigate: (href: string) => void }) {
  const href = docHref(docRef)
  if (!href) return <span className="code-word font-mono">{docRef.no}</span>
  return (
    <a
      href={href}
      className="code-word font-mono text-primary underline-offset-2 hover:underline"
      onClick={(e) => {
        e.preventDefault()
        onNavigate(href)
      }}
    >
      {docRef.no}
    </a>
  )
}
