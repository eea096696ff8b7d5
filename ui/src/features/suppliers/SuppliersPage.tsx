import { PartnerPage } from '../customers/PartnerPage'

export function SuppliersPage() {
  return <PartnerPage kind="suppliers" />
}
