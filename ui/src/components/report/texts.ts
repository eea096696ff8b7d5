// Texts of the report frame shared by every report page; merged by ../../i18n.
export const vi = {
  reports: {
    frame: {
      grandTotal: 'Tổng cộng',
      totals: 'Tổng',
    },
  },
}

export const en: typeof vi = {
  reports: {
    frame: {
      grandTotal: 'Grand total',
      totals: 'Totals',
    },
  },
}
