; WAI woken by the IRQ line with I set, then STP, which nothing but a reset
; may end.
;   $7E:0010  u16 NMI count
;   $7E:0030  u16 IRQ handler entries
;   $7E:0026  u16 WAI wakes with I set (V-IRQ at line 100, no NMI)
;   $7E:0028  u16 IRQ handler entries seen during those waits (stays 0)
;   $7E:0022  $5A once the program reached STP
;   $7E:0024  $BD if the instruction after STP ever ran (stays 0)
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
    stz $0030
    stz $0026
    stz $0028
    stz $0022
    stz $0024
    lda #100
    sta $4209               ; VTIME
    sep #$20
    .a8
    lda #$20
    sta $4200               ; V-IRQ only: only the IRQ line can end WAI
    rep #$20
    .a16
    sei
    ldx #3
@wait_masked:
    wai                     ; I is set: WAI ends on the line, no handler runs
    sep #$20
    .a8
    lda $4211               ; acknowledge TIMEUP
    rep #$20
    .a16
    inc $0026
    dex
    bne @wait_masked
    lda $0030
    sta $0028

    sep #$20
    .a8
    lda #$A0
    sta $4200               ; NMI and V-IRQ
    rep #$20
    .a16
    cli
@two_nmis:
    wai
    lda $0010
    cmp #2
    bcc @two_nmis

    sep #$20
    .a8
    lda #$5A
    sta $0022
    stp
    lda #$BD                ; must never run
    sta $0024
@never:
    bra @never

NMI_COUNTER_KEEP_A $0010

irq:
    rep #$20
    .a16
    pha
    sep #$20
    .a8
    lda $4211               ; acknowledge TIMEUP
    rep #$20
    .a16
    inc $0030
    pla
    rti

SNES_HEADER "KORVANE STP WAI", $20, $07, $00
SNES_VECTORS reset, nmi, irq
