/* The program's version, for the version record and the about panel alike.
   Plain macros: the resource compiler reads this file too. */
#pragma once
#define VTRL_VERSION_NUMBERS 1, 0, 1, 1
#define VTRL_FILE_VERSION_TEXT "1.0.1.1"
#define VTRL_PRODUCT_VERSION_TEXT "1.00"
