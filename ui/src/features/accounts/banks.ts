// The banks and e-wallets a shop's accounts are usually kept at, with their
// brand colours; shown as marks beside account names. Built in, not stored.
import { bankLogoUrl } from '../../components/master/outside'

export interface BankEntry {
  code: string
  name: string
  shortName: string
  color: string
  /** Banks only; e-wallets have no logo. */
  logo: boolean
}

const b = (code: string, name: string, shortName: string, color: string): BankEntry => ({
  code,
  name,
  shortName,
  color,
  logo: true,
})
const w = (code: string, name: string, shortName: string, color: string): BankEntry => ({
  code,
  name,
  shortName,
  color,
  logo: false,
})

export const BANKS: BankEntry[] = [
  b('VCB', 'Ngân hàng TMCP Ngoại thương Việt Nam (Vietcombank)', 'Vietcombank', '#007A33'),
  b('BIDV', 'Ngân hàng TMCP Đầu tư và Phát triển Việt Nam (BIDV)', 'BIDV', '#006B68'),
  b('ICB', 'Ngân hàng TMCP Công thương Việt Nam (VietinBank)', 'VietinBank', '#005993'),
  b('TCB', 'Ngân hàng TMCP Kỹ thương Việt Nam (Techcombank)', 'Techcombank', '#E30613'),
  b('MB', 'Ngân hàng TMCP Quân đội (MB Bank)', 'MB Bank', '#1E3A8A'),
  b('ACB', 'Ngân hàng TMCP Á Châu (ACB)', 'ACB', '#1A4D9C'),
  b('VPB', 'Ngân hàng TMCP Việt Nam Thịnh Vượng (VPBank)', 'VPBank', '#00A651'),
  b('STB', 'Ngân hàng TMCP Sài Gòn Thương Tín (Sacombank)', 'Sacombank', '#0065B3'),
  b('TPB', 'Ngân hàng TMCP Tiên Phong (TPBank)', 'TPBank', '#5B2D8E'),
  b('VIB', 'Ngân hàng TMCP Quốc tế Việt Nam (VIB)', 'VIB', '#F58220'),
  b('HDB', 'Ngân hàng TMCP Phát triển TP. Hồ Chí Minh (HDBank)', 'HDBank', '#E31E24'),
  b('SHB', 'Ngân hàng TMCP Sài Gòn – Hà Nội (SHB)', 'SHB', '#F47920'),
  b('OCB', 'Ngân hàng TMCP Phương Đông (OCB)', 'OCB', '#008C44'),
  b('MSB', 'Ngân hàng TMCP Hàng Hải Việt Nam (MSB)', 'MSB', '#E2231A'),
  b('SEAB', 'Ngân hàng TMCP Đông Nam Á (SeABank)', 'SeABank', '#D71920'),
  b('EIB', 'Ngân hàng TMCP Xuất Nhập khẩu Việt Nam (Eximbank)', 'Eximbank', '#0067AC'),
  b('LPB', 'Ngân hàng TMCP Lộc Phát Việt Nam (LPBank)', 'LPBank', '#F7941D'),
  b('VBA', 'Ngân hàng Nông nghiệp và Phát triển Nông thôn (Agribank)', 'Agribank', '#AE1C3F'),
  b('NAB', 'Ngân hàng TMCP Nam Á (Nam A Bank)', 'Nam A Bank', '#00558C'),
  b('ABB', 'Ngân hàng TMCP An Bình (ABBANK)', 'ABBANK', '#00783E'),
  b('BAB', 'Ngân hàng TMCP Bắc Á (BAC A BANK)', 'BAC A BANK', '#C8102E'),
  b('PVCB', 'Ngân hàng TMCP Đại Chúng Việt Nam (PVcomBank)', 'PVcomBank', '#00A0DF'),
  b('SCB', 'Ngân hàng TMCP Sài Gòn (SCB)', 'SCB', '#0B4EA2'),
  b('SGICB', 'Ngân hàng TMCP Sài Gòn Công Thương (SAIGONBANK)', 'SAIGONBANK', '#004A99'),
  b('VAB', 'Ngân hàng TMCP Việt Á (VietABank)', 'VietABank', '#005BAA'),
  b('BVB', 'Ngân hàng TMCP Bản Việt (BVBank)', 'BVBank', '#00A3E0'),
  b('NCB', 'Ngân hàng TMCP Quốc Dân (NCB)', 'NCB', '#0F4C81'),
  b('KLB', 'Ngân hàng TMCP Kiên Long (KienlongBank)', 'KienlongBank', '#00529C'),
  b('VIETBANK', 'Ngân hàng TMCP Việt Nam Thương Tín (Vietbank)', 'Vietbank', '#0067B1'),
  b('PGB', 'Ngân hàng TMCP Thịnh vượng và Phát triển (PGBank)', 'PGBank', '#0072BC'),
  b('VCCB', 'Ngân hàng TMCP Bản Việt (BVBank)', 'BVBank (VCCB)', '#00A3E0'),
  b('GPB', 'Ngân hàng TM TNHH MTV Dầu Khí Toàn Cầu (GPBank)', 'GPBank', '#0E6EB8'),
  b('DOB', 'Ngân hàng TMCP Đông Á (DongA Bank)', 'DongA Bank', '#0071BC'),
  b('CIMB', 'Ngân hàng TNHH MTV CIMB Việt Nam (CIMB)', 'CIMB', '#7A0019'),
  b('WVN', 'Ngân hàng TNHH MTV Woori Việt Nam (Woori Bank)', 'Woori Bank', '#0067AC'),
  b('SVB', 'Ngân hàng TNHH MTV Shinhan Việt Nam (Shinhan Bank)', 'Shinhan Bank', '#0046FF'),
  b('HSBC', 'Ngân hàng TNHH MTV HSBC Việt Nam (HSBC)', 'HSBC', '#DB0011'),
  b('UOB', 'Ngân hàng TNHH MTV United Overseas Bank Việt Nam (UOB)', 'UOB', '#005EB8'),
  b('IVB', 'Ngân hàng TNHH Indovina (Indovina Bank)', 'Indovina Bank', '#C8102E'),
]

export const EWALLETS: BankEntry[] = [
  w('MOMO', 'Ví điện tử MoMo', 'MoMo', '#A50064'),
  w('ZALOPAY', 'Ví điện tử ZaloPay', 'ZaloPay', '#0068FF'),
  w('VNPAY', 'Ví điện tử VNPAY', 'VNPAY', '#005BAA'),
  w('VIETTELMONEY', 'Ví điện tử Viettel Money', 'Viettel Money', '#EE0033'),
  w('SHOPEEPAY', 'Ví điện tử ShopeePay', 'ShopeePay', '#EE4D2D'),
  w('MOCA', 'Ví điện tử Moca', 'Moca', '#1BA0E2'),
  w('PAYOO', 'Ví điện tử Payoo', 'Payoo', '#0A6EB4'),
]

const ALL = [...BANKS, ...EWALLETS]

/** The entry an account name stands for: its short name, else its full name, else the first short name it contains. */
export function findBrand(accountName: string): BankEntry | undefined {
  const n = accountName.trim().toLowerCase()
  if (!n) return undefined
  return (
    ALL.find((e) => e.shortName.toLowerCase() === n) ??
    ALL.find((e) => e.name.toLowerCase() === n) ??
    ALL.find((e) => n.includes(e.shortName.toLowerCase()))
  )
}

/** The first two letters or digits of the short name, in capitals. */
export function brandInitials(e: BankEntry): string {
  return (e.shortName.match(/[\p{L}\p{N}]/gu) ?? []).slice(0, 2).join('').toUpperCase()
}

export function brandLogo(e: BankEntry): string | null {
  return e.logo ? bankLogoUrl(e.code) : null
}
