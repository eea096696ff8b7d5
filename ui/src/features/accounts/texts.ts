// Texts of the accounts page and of the negative-cash warning it shares with the dashboard.
export const vi = {
  afix: {
    negativeCashTitle: 'Có quỹ tiền mặt đang ÂM',
    negativeCashHint: 'Thường do số dư đầu quỹ khai thiếu hoặc dữ liệu cũ. Kiểm tra lại số dư đầu quỹ (Danh mục → Tài khoản). Khi quỹ đang âm, mỗi phiếu chi tiếp sẽ hỏi xác nhận.',
  },
}

export const en: typeof vi = {
  afix: {
    negativeCashTitle: 'A cash fund is NEGATIVE',
    negativeCashHint: 'Usually an opening balance entered too low or old data. Check the opening balance of the fund (Master data → Accounts). While a fund is negative, every further payment asks for confirmation.',
  },
}
