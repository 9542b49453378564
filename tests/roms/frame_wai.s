; WAI woken by the NMI: the main loop waits, counts one wake, waits again.
;   $7E:0010  u16 NMI count (handler)
;   $7E:0020  u16 wakes seen by the main loop
;   $7E:0022  u16 main-loop passes that found no new NMI (should stay 0)
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE
    pea $0000
    plb
    plb
    stz $0010
    stz $0020
    stz $0022
    sep #$20
    .a8
    lda #$80
    sta $4200
    rep #$20
    .a16
    cli
    lda $0010
@loop:
    wai
    cmp $0010               ; did the NMI run since the last wake?
    bne @woke
    inc $0022
@woke:
    lda $0010
    inc $0020
    bra @loop

NMI_COUNTER_KEEP_A $0010

irq:
    rti

SNES_HEADER "KORVANE FRAME WAI", $20, $07, $00
SNES_VECTORS reset, nmi, irq
