/* The default lexicon (data/wordnest_default.vnc, see the note beside it): a
   version 3 container image, placed in the library's read-only data. The
   build passes data/ to the assembler's include path. */
    .section .rodata.vesk_lexicon_image,"a"
    .balign 16
    .globl vesk_lexicon_image_begin
    .hidden vesk_lexicon_image_begin
    .type vesk_lexicon_image_begin, %object
vesk_lexicon_image_begin:
    .incbin "wordnest_default.vnc"
    .globl vesk_lexicon_image_end
    .hidden vesk_lexicon_image_end
vesk_lexicon_image_end:
    .section .note.GNU-stack,"",%progbits
