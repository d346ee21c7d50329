/* The program's name, maker and version, for the version record, the about
   panel and the captions alike. Plain macros: the resource compiler reads
   this file too. */
#pragma once
#define VTRL_VERSION_NUMBERS 1, 0, 1, 1
#define VTRL_FILE_VERSION_TEXT "1.0.1.1"
#define VTRL_PRODUCT_VERSION_TEXT "1.00"
#define VTRL_PRODUCT_NAME "Vistrel"
#define VTRL_COMPANY_NAME "Morvane"
#define VTRL_COPYRIGHT "Copyright (C) 2026 Morvane"
#define VTRL_NOTICE "(C) 2026 Morvane"
