/* The default Punkt model (data/punkt_default.npkt.gz, see the note beside
   it), placed in the library's read-only data. The build passes data/ to the
   assembler's include path. */
    .section .rodata.vesk_punkt_model,"a"
    .balign 16
    .globl vesk_punkt_model_begin
    .hidden vesk_punkt_model_begin
    .type vesk_punkt_model_begin, %object
vesk_punkt_model_begin:
    .incbin "punkt_default.npkt.gz"
    .globl vesk_punkt_model_end
    .hidden vesk_punkt_model_end
vesk_punkt_model_end:
    .section .note.GNU-stack,"",%progbits
