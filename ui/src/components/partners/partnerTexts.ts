// The labels and messages every partner page shows alike: the contact, debt and
// tax fields, the list's columns and the checks of the form. The customer and
// supplier pages spread them into their own text trees, beside the texts that
// name the partner.
export const partnerVi = {
  search: 'Tìm theo tên, mã, SĐT...',
  active: 'Đang giao dịch',
  inactive: 'Ngừng giao dịch',
  colGroup: 'Nhóm',
  colPhone: 'SĐT',
  colLimit: 'Hạn mức',
  colOpening: 'Dư nợ đầu kỳ',
  colOpeningDate: 'Ngày xác nhận nợ ĐK',
  colDebt: 'Công nợ hiện tại',
  colEmail: 'Email',
  colAddress: 'Địa chỉ',
  colTax: 'Mã số thuế',
  colDays: 'Số ngày nợ',
  colNote: 'Ghi chú',
  fPhone: 'SĐT',
  fEmail: 'Email',
  fAddress: 'Địa chỉ',
  fTax: 'Mã số thuế',
  lookup: 'Tra cứu',
  fDays: 'Số ngày cho phép nợ',
  fOpeningDate: 'Ngày xác nhận công nợ đầu kỳ',
  openingDateHelp: 'Ngày hai bên đối chiếu/xác nhận số nợ này (dùng để tính tuổi nợ). Không phải ngày nhập vào phần mềm.',
  openingNoDate: 'Có nợ đầu kỳ nhưng chưa có ngày xác nhận: báo cáo tuổi nợ sẽ xếp khoản này vào cột "Chưa có ngày xác nhận".',
  fNote: 'Ghi chú',
  errName: 'Bắt buộc nhập tên',
  errFutureDate: 'Ngày xác nhận công nợ đầu kỳ không được ở tương lai',
  errSave: 'Lỗi lưu dữ liệu',
  lookupNotFound: 'Không tìm thấy mã số thuế',
  lookupError: 'Lỗi tra cứu — kiểm tra mạng',
}

export const partnerEn: typeof partnerVi = {
  search: 'Search name, code, phone...', active: 'Trading', inactive: 'Stopped trading', colGroup: 'Group', colPhone: 'Phone',
  colLimit: 'Credit limit', colOpening: 'Opening debt', colOpeningDate: 'Opening debt date', colDebt: 'Current debt', colEmail: 'E-mail',
  colAddress: 'Address', colTax: 'Tax code', colDays: 'Credit days', colNote: 'Note', fPhone: 'Phone', fEmail: 'E-mail', fAddress: 'Address',
  fTax: 'Tax code', lookup: 'Look up', fDays: 'Credit days allowed', fOpeningDate: 'Opening debt confirmation date',
  openingDateHelp: 'The day both sides agreed this amount (used for debt ageing). Not the day it was entered.',
  openingNoDate: 'There is an opening debt without a confirmation date: the ageing report puts it in the "No confirmation date" column.',
  fNote: 'Note', errName: 'Name is required', errFutureDate: 'The opening debt confirmation date cannot be in the future',
  errSave: 'Could not save the data', lookupNotFound: 'Tax code not found', lookupError: 'Lookup failed — check the network',
}
