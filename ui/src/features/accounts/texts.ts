// Texts of the accounts page and of the negative-cash warning it shares with the dashboard.
export const vi = {
  md: {
    accounts: {
      title: 'Tài khoản',
      subtitle: 'Quản lý tài khoản tiền mặt và ngân hàng',
      add: 'Thêm tài khoản',
      editTitle: 'Sửa tài khoản',
      search: 'Tìm tài khoản...',
      colCode: 'Mã TK',
      colName: 'Tên tài khoản',
      colType: 'Loại',
      colBankAccount: 'Số tài khoản ngân hàng',
      colOpening: 'Số dư đầu kỳ',
      colCurrent: 'Số dư hiện tại',
      fCode: 'Mã tài khoản',
      fName: 'Tên tài khoản',
      fType: 'Loại',
      fBankAccount: 'Số tài khoản ngân hàng',
      fOpening: 'Số dư đầu kỳ',
      pickBank: 'Chọn ngân hàng',
      pickWallet: 'Chọn ví điện tử',
      typeCash: 'Tiền mặt',
      typeBank: 'Ngân hàng',
      typeEwallet: 'Ví điện tử',
      deleteTitle: 'Xoá tài khoản',
      deleteConfirm: 'Xoá tài khoản "{{name}}"?',
    },
  },
  afix: {
    negativeCashTitle: 'Có quỹ tiền mặt đang ÂM',
    negativeCashHint:
      'Thường do số dư đầu quỹ khai thiếu hoặc dữ liệu cũ. Kiểm tra lại số dư đầu quỹ (Danh mục → Tài khoản). Khi quỹ đang âm, mỗi phiếu chi tiếp sẽ hỏi xác nhận.',
  },
}

export const en: typeof vi = {
  md: {
    accounts: {
      title: 'Accounts',
      subtitle: 'Manage cash and bank accounts',
      add: 'Add account',
      editTitle: 'Edit account',
      search: 'Search accounts...',
      colCode: 'Code',
      colName: 'Account name',
      colType: 'Type',
      colBankAccount: 'Bank account number',
      colOpening: 'Opening balance',
      colCurrent: 'Current balance',
      fCode: 'Account code',
      fName: 'Account name',
      fType: 'Type',
      fBankAccount: 'Bank account number',
      fOpening: 'Opening balance',
      pickBank: 'Choose bank',
      pickWallet: 'Choose e-wallet',
      typeCash: 'Cash',
      typeBank: 'Bank',
      typeEwallet: 'E-wallet',
      deleteTitle: 'Delete account',
      deleteConfirm: 'Delete account "{{name}}"?',
    },
  },
  afix: {
    negativeCashTitle: 'A cash fund is NEGATIVE',
    negativeCashHint:
      'Usually an opening balance entered too low or old data. Check the opening balance of the fund (Master data → Accounts). While a fund is negative, every further payment asks for confirmation.',
  },
}
