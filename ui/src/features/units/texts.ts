// Texts of the units page.
export const vi = {
  md: {
    units: {
      title: 'Đơn vị tính',
      subtitle: 'Quản lý danh sách đơn vị tính dùng cho sản phẩm',
      add: 'Thêm đơn vị tính',
      editTitle: 'Sửa đơn vị tính',
      search: 'Tìm đơn vị...',
      colName: 'Tên đơn vị',
      colMustRound: 'Bắt buộc làm tròn',
      mustRoundTip: 'Bật = cấm bán/nhập số lẻ với đơn vị này (vd viên, bao)',
      fName: 'Tên đơn vị',
      fNamePlaceholder: 'Vd: Cái, Hộp, Kg, Lít...',
      errName: 'Bắt buộc nhập tên đơn vị',
      errSave: 'Lỗi lưu',
      errDelete: 'Lỗi xoá',
      deleteTitle: 'Xoá đơn vị tính',
      deleteConfirm: 'Xoá đơn vị "{{name}}"?',
    },
  },
}

export const en: typeof vi = {
  md: {
    units: {
      title: 'Units',
      subtitle: 'Manage the units of measure used by products',
      add: 'Add unit',
      editTitle: 'Edit unit',
      search: 'Search units...',
      colName: 'Unit name',
      colMustRound: 'Whole numbers only',
      mustRoundTip: 'On = no fractional quantities may be sold or bought in this unit (e.g. tablet, sack)',
      fName: 'Unit name',
      fNamePlaceholder: 'E.g. Piece, Box, Kg, Litre...',
      errName: 'The unit name is required',
      errSave: 'Could not save',
      errDelete: 'Could not delete',
      deleteTitle: 'Delete unit',
      deleteConfirm: 'Delete unit "{{name}}"?',
    },
  },
}
