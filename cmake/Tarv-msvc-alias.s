# Part of Tarv.lib: a C caller's Sorvane is the symbol _Sorvane (and
# __imp__Sorvane when declared dllimport); weak aliases bind both to the
# import of the export _Sorvane. @feat.00 = 1 marks the object safe for
# /SAFESEH, which 32-bit MSVC-ABI links require by default.
    .def @feat.00
    .scl 3
    .type 0
    .endef
    .globl @feat.00
    .set @feat.00, 1
    .weak _Sorvane
    .set _Sorvane, __Sorvane
    .weak __imp__Sorvane
    .set __imp__Sorvane, __imp___Sorvane
