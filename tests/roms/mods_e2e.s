; Program for the mod-package end-to-end test. It writes the sound ports,
; talks to the MSU-1 and leaves what it saw in work RAM:
;
;   $0000-$0005  what $2002-$2007 read: "S-MSU1" while the MSU-1 is on
;   $0006-$0009  the first four bytes of the MSU-1 data file
;   $000A        $2000 after selecting track 1 (bit 3 set: track missing)
;   $000B        $2000 after selecting track 9
;   $000C        $E2 once all of the above ran
;   $0010        NMIs taken (word)
;
; Sound ports, in this order: $2140 = $11, $22, $33, then $2141 = $44.
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    ldx #$0000
@clear:
    stz $0000,x
    inx
    cpx #$0020
    bne @clear

    lda #$11
    sta $2140
    lda #$22
    sta $2140
    lda #$33
    sta $2140
    lda #$44
    sta $2141

    ldx #$0000
@ident:
    lda $2002,x
    sta $0000,x
    inx
    cpx #$0006
    bne @ident

    stz $2000                   ; seek the data file to 0
    stz $2001
    stz $2002
    stz $2003
    ldx #$0000
@data:
    lda $2001
    sta $0006,x
    inx
    cpx #$0004
    bne @data

    lda #$01                    ; track 1
    sta $2004
    stz $2005
    lda $2000
    sta $000A
    lda #$09                    ; track 9
    sta $2004
    stz $2005
    lda $2000
    sta $000B

    lda #$E2
    sta $000C
    lda #$80
    sta $4200                   ; NMI on
    cli
@loop:
    wai
    bra @loop

NMI_COUNTER $0010

irq:
    rti

SNES_HEADER "KORVANE MODS E2E", $20, $07, $00
SNES_VECTORS reset, nmi, irq
