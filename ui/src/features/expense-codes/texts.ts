// Texts of the expense codes page.
export const vi = {
  md: {
    expenseCodes: {
      title: 'Mã phí',
      subtitle: 'Quản lý danh mục mã phí',
      add: 'Thêm mã phí',
      editTitle: 'Sửa mã phí',
      search: 'Tìm mã phí...',
      colCode: 'Mã phí',
      colName: 'Tên mã phí',
      fCode: 'Mã phí',
      fName: 'Tên mã phí',
      deleteTitle: 'Xoá mã phí',
      deleteConfirm: 'Xoá mã phí "{{name}}"?',
    },
  },
}

export const en: typeof vi = {
  md: {
    expenseCodes: {
      title: 'Expense codes',
      subtitle: 'Manage the list of expense codes',
      add: 'Add expense code',
      editTitle: 'Edit expense code',
      search: 'Search expense codes...',
      colCode: 'Code',
      colName: 'Expense name',
      fCode: 'Expense code',
      fName: 'Expense name',
      deleteTitle: 'Delete expense code',
      deleteConfirm: 'Delete expense code "{{name}}"?',
    },
  },
}
