# Part of the 64-bit Tarv.lib: a C caller's Sorvane is the symbol Sorvane
# (and __imp_Sorvane when declared dllimport), as 64-bit symbols carry no
# underscore; weak aliases bind both to the import of the export _Sorvane,
# whose symbols are _Sorvane and __imp__Sorvane.
    .weak Sorvane
    .set Sorvane, _Sorvane
    .weak __imp_Sorvane
    .set __imp_Sorvane, __imp__Sorvane
