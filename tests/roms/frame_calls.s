; Nested calls through the interpreter floor: each main-loop pass runs a
; JSR/RTS and JSL/RTL chain that records its order, then waits for the NMI.
;   $7E:0010  u16 NMI count
;   $7E:0020  u16 completed chain passes
;   $7E:0022  u16 chain errors (a return that came back to the wrong place)
;   $7E:0030  the last pass's trace: 1 2 3 4 5 6 (entry and exit of each level)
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
    sta $4200               ; NMI on
    rep #$20
    .a16
    cli
@loop:
    ldy #$0000              ; trace index
    jsr level1
    cpy #$0006
    beq @ok
    inc $0022
@ok:
    tsc
    cmp #$1FFF              ; the stack came back balanced
    beq @balanced
    inc $0022
@balanced:
    inc $0020
    wai
    bra @loop

level1:
    .a16
    .i16
    lda #$0001
    jsr mark
    jsr level2
    lda #$0006
    jsr mark
    rts

level2:
    lda #$0002
    jsr mark
    jsl level3_far
    lda #$0005
    jsr mark
    rts

mark:                        ; A -> trace[Y], Y += 1
    sep #$20
    .a8
    sta $0030,y
    rep #$20
    .a16
    iny
    rts

NMI_COUNTER_KEEP_A $0010

irq:
    rti

.segment "BANK1"
level3_far:                  ; records 3 and 4 itself (Y is the trace index)
    .a16
    .i16
    tya
    tax
    sep #$20
    .a8
    lda #$03
    sta f:$7E0030,x
    lda #$04
    sta f:$7E0031,x
    rep #$20
    .a16
    iny
    iny
    rtl

SNES_HEADER "KORVANE FRAME CALLS", $20, $07, $00
SNES_VECTORS reset, nmi, irq
