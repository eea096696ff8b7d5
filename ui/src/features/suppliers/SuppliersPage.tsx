import { PartnerPage } from '../../components/partners/PartnerPage'

export function SuppliersPage() {
  return <PartnerPage kind="suppliers" />
}
