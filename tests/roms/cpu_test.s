; 65816 instruction test on the real bus. Each test is a subroutine that
; runs in native mode with 16-bit A and index, D = 0 and DB = 0 (so $0000-
; $1FFF is work RAM), and returns, still in native mode with its stack
; balanced, with carry set for pass and clear for fail.
;
; Results in work RAM:
;   $7E:0000  "CT" once the run started
;   $7E:0002  u16 tests passed
;   $7E:0004  u16 tests failed
;   $7E:0006  u16 number of the first failing test (1-based), 0 = none
;   $7E:0008  u16 number of tests run
;   $7E:000A  u16 NMI count (after the run, NMIs are on)
;   $7E:000C  $A5 when every test has run
;   $7E:0600  one word per test: $0001 pass, $FFFF fail
; Scratch: $0020-$00FF (direct page), $0100-$01FF (emulation stack),
; $0200-$05FF; stack top $1FFF.
.include "header.inc"
.include "init.inc"
.p816
.smart

.segment "CODE"

RES_PASS  = $7E0002
RES_FAIL  = $7E0004
RES_FIRST = $7E0006
RES_RUN   = $7E0008
RES_NMI   = $7E000A
RES_DONE  = $7E000C
RES_TABLE = $7E0600

reset:
    RESET_NATIVE
    pea $0000
    plb
    plb
    ldx #$07FE
@clear:
    stz $0000,x             ; results and scratch
    dex
    dex
    bpl @clear
    lda #$5443              ; "CT"
    sta f:$7E0000

    ldx #$0000
@next:
    lda tests,x
    beq @done
    phx
    jsr (tests,x)
    cld
    rep #$30
    .a16
    .i16
    plx
    pea $0000               ; restore DB = 0, D = 0 for the driver
    plb
    plb
    lda #$0000
    tcd
    bcs @pass
    lda #$FFFF
    sta f:RES_TABLE,x
    lda f:RES_FAIL
    inc a
    sta f:RES_FAIL
    lda f:RES_FIRST
    bne @count
    txa
    lsr a
    inc a
    sta f:RES_FIRST
    bra @count
@pass:
    lda #$0001
    sta f:RES_TABLE,x
    lda f:RES_PASS
    inc a
    sta f:RES_PASS
@count:
    lda f:RES_RUN
    inc a
    sta f:RES_RUN
    inx
    inx
    bra @next

@done:
    sep #$20
    .a8
    lda #$A5
    sta f:RES_DONE
    lda #$80
    sta $4200               ; NMI on
    cli
@idle:
    wai
    bra @idle

tests:
    .word t_load_store, t_adc_sbc, t_decimal, t_shifts, t_tsb_trb
    .word t_compare_branch, t_stack, t_calls, t_jumps, t_block_move
    .word t_transfers, t_bit_flags, t_cop_native, t_emulation, t_rep_sep
    .word 0

t_pass:
    sec
    rts
t_fail:
    clc
    rts

; Fail unless Z is set (after a compare).
.macro EXPECT_Z
    beq :+
    jmp t_fail
:
.endmacro

; ---------------------------------------------------------------------------
t_load_store:
    .a16
    .i16
    lda #$1234
    sta $0200               ; a
    lda #$5678
    sta f:$7E0202           ; al
    lda #$0000
    lda $0200
    cmp #$1234
    EXPECT_Z
    lda #$0200
    tcd
    lda $02                 ; d with D = $0200
    cmp #$5678
    EXPECT_Z
    lda #$0000
    tcd
    lda #$0200
    sta $20                 ; pointer $0200
    sta $22
    sep #$20
    .a8
    lda #$7E
    sta $24                 ; long pointer at $22: $7E:0200
    rep #$20
    .a16
    ldy #$0002
    lda ($20),y             ; (d),Y
    cmp #$5678
    EXPECT_Z
    lda [$22],y             ; [d],Y
    cmp #$5678
    EXPECT_Z
    lda [$22]               ; [d]
    cmp #$1234
    EXPECT_Z
    lda ($20)               ; (d)
    cmp #$1234
    EXPECT_Z
    ldx #$0002
    lda ($20,x)             ; (d,X): pointer at $22
    cmp #$1234
    EXPECT_Z
    lda $0200,x             ; a,X
    cmp #$5678
    EXPECT_Z
    lda f:$7E0200,x         ; al,X
    cmp #$5678
    EXPECT_Z
    lda $0200,y             ; a,Y
    cmp #$5678
    EXPECT_Z
    lda $20,x               ; d,X -> $22
    cmp #$0200
    EXPECT_Z
    pea $0200
    lda $01,s               ; d,S
    sta $50
    lda ($01,s),y           ; (d,S),Y
    sta $52
    pla
    lda $50
    cmp #$0200
    EXPECT_Z
    lda $52
    cmp #$5678
    EXPECT_Z
    ; 8-bit store keeps the neighbouring byte, 8-bit load keeps B
    sep #$20
    .a8
    lda #$AA
    sta $0201
    rep #$20
    .a16
    lda $0200
    cmp #$AA34
    EXPECT_Z
    lda #$BB00
    sep #$20
    .a8
    lda $0200
    rep #$20
    .a16
    cmp #$BB34
    EXPECT_Z
    ; stores of index registers and STZ
    ldx #$1111
    stx $0204
    ldy #$2222
    sty $0206
    stz $0208
    lda $0204
    cmp #$1111
    EXPECT_Z
    lda $0206
    cmp #$2222
    EXPECT_Z
    lda $0208
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_adc_sbc:
    .a16
    .i16
    clc
    lda #$7FFF
    adc #$0001
    bvs :+
    jmp t_fail
:   bcc :+
    jmp t_fail
:   cmp #$8000
    EXPECT_Z
    sec
    lda #$0000
    sbc #$0001
    bcc :+
    jmp t_fail
:   cmp #$FFFF
    EXPECT_Z
    sec
    lda #$8000
    sbc #$0001              ; $7FFF, V set, C set
    bvs :+
    jmp t_fail
:   bcs :+
    jmp t_fail
:   lda #$AB7F
    sep #$20
    .a8
    clc
    adc #$01                ; 8-bit: $80, V set, B kept
    rep #$20
    .a16
    bvs :+
    jmp t_fail
:   cmp #$AB80
    EXPECT_Z
    ; memory operands
    lda #$1000
    sta $0210
    clc
    lda #$0234
    adc $0210
    cmp #$1234
    EXPECT_Z
    sec
    sbc $0210
    cmp #$0234
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_decimal:
    .a16
    .i16
    sed
    sep #$20
    .a8
    sec
    lda #$58
    adc #$46                ; $05, carry out
    bcs :+
    jmp t_fail
:   cmp #$05
    EXPECT_Z
    clc
    lda #$99
    adc #$01                ; $00, carry out
    bcs :+
    jmp t_fail
:   cmp #$00
    EXPECT_Z
    sec
    lda #$00
    sbc #$01                ; $99, borrow
    bcc :+
    jmp t_fail
:   cmp #$99
    EXPECT_Z
    sec
    lda #$10
    sbc #$01
    cmp #$09
    EXPECT_Z
    rep #$20
    .a16
    clc
    lda #$0999
    adc #$0001
    cmp #$1000
    EXPECT_Z
    sec
    lda #$1000
    sbc #$0001
    cmp #$0999
    EXPECT_Z
    cld
    jmp t_pass

; ---------------------------------------------------------------------------
t_shifts:
    .a16
    .i16
    lda #$8001
    sta $0210
    asl $0210               ; $0002, C
    bcs :+
    jmp t_fail
:   lsr $0210               ; $0001, no C
    bcc :+
    jmp t_fail
:   ror $0210               ; $0000, C
    bcs :+
    jmp t_fail
:   rol $0210               ; $0001
    inc $0210
    inc $0210
    dec $0210               ; $0002
    lda $0210
    cmp #$0002
    EXPECT_Z
    ldx #$0002
    asl $020E,x             ; a,X on $0210: $0004
    lda $0210
    cmp #$0004
    EXPECT_Z
    lda #$0004
    sta $30
    lsr $30                 ; d
    lsr $30
    lda $30
    cmp #$0001
    EXPECT_Z
    sep #$20
    .a8
    lda #$FF
    sta $0212
    inc $0212               ; 8-bit: $00, the byte above untouched
    EXPECT_Z
    lda #$81
    asl a                   ; $02, C
    bcs :+
    jmp t_fail
:   ror a                   ; $81
    cmp #$81
    EXPECT_Z
    rep #$20
    .a16
    lda #$4000
    asl a
    asl a                   ; $0000, C
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_tsb_trb:
    .a16
    .i16
    lda #$00F0
    sta $0214
    lda #$0F0F
    tsb $0214               ; A AND M = 0: Z
    EXPECT_Z
    lda $0214
    cmp #$0FFF
    EXPECT_Z
    lda #$000F
    trb $0214               ; A AND M = $000F: Z clear
    bne :+
    jmp t_fail
:   lda $0214
    cmp #$0FF0
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_compare_branch:
    .a16
    .i16
    ldx #$0100
    cpx #$0100
    EXPECT_Z
    cpx #$0101
    bcc :+                  ; borrow: C clear
    jmp t_fail
:   bmi :+
    jmp t_fail
:   ldy #$0005
    cpy #$0003
    bcs :+
    jmp t_fail
:   ldx #$000A
    lda #$0000
@loop:
    clc
    adc #$0003
    dex
    bne @loop
    cmp #30
    EXPECT_Z
    brl @far
    jmp t_fail
@far:
    bra @near
    jmp t_fail
@near:
    lda #$0001
    beq @bad
    bpl :+
@bad:
    jmp t_fail
:   jmp t_pass

; ---------------------------------------------------------------------------
t_stack:
    .a16
    .i16
    lda #$1234
    pha
    ldx #$5678
    phx
    ply
    pla
    cmp #$1234
    EXPECT_Z
    cpy #$5678
    EXPECT_Z
    pea $ABCD
    pla
    cmp #$ABCD
    EXPECT_Z
    lda #$BEEF
    sta $40
    pei ($40)
    pla
    cmp #$BEEF
    EXPECT_Z
    per @here
@here:
    pla
    cmp #.loword(@here)
    EXPECT_Z
    lda #$4321
    tcd
    phd
    lda #$0000
    tcd
    pld
    tdc
    cmp #$4321
    EXPECT_Z
    lda #$0000
    tcd
    sep #$20
    .a8
    lda #$7E
    pha
    plb                     ; DB = $7E
    phb
    pla
    cmp #$7E
    EXPECT_Z
    lda #$00
    pha
    plb
    phk
    pla
    EXPECT_Z                ; running in bank 0
    rep #$20
    .a16
    sec
    php
    clc
    plp
    bcs :+
    jmp t_fail
:   tsc
    sta $42
    lda #$1E00
    tcs
    tsc
    sta $44
    lda $42
    tcs
    lda $44
    cmp #$1E00
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_calls:
    .a16
    .i16
    jsl far_value           ; bank 1
    cmp #$1357
    EXPECT_Z
    cpx #$0001              ; the routine reports its PB in X
    EXPECT_Z
    ldx #$0002
    jsr (call_table,x)
    cmp #$2222
    EXPECT_Z
    jsr near_value
    cmp #$3333
    EXPECT_Z
    jmp t_pass

call_table:
    .word near_value, table_value
table_value:
    lda #$2222
    rts
near_value:
    lda #$3333
    rts

; ---------------------------------------------------------------------------
t_jumps:
    .a16
    .i16
    ldx #$0002
    jmp (jump_table,x)
tj_back1:
    lda #.loword(tj_back2)
    sta $0230
    jmp ($0230)             ; pointer in bank 0 (work RAM)
    jmp t_fail
tj_back2:
    lda #.loword(tj_back3)
    sta $0234
    sep #$20
    .a8
    lda #^tj_back3
    sta $0236
    rep #$20
    .a16
    jml [$0234]
    jmp t_fail
tj_back3:
    jml tj_back4
    jmp t_fail
tj_back4:
    jmp t_pass
jump_table:
    .word t_fail, tj_back1

; ---------------------------------------------------------------------------
t_block_move:
    .a16
    .i16
    ldx #$0000
    sep #$20
    .a8
@fill:
    txa
    sta f:$7F0300,x
    inx
    cpx #$0010
    bne @fill
    rep #$20
    .a16
    lda #$000F
    ldx #$0300
    ldy #$0400
    mvn #$7F, #$7E          ; 16 bytes $7F:0300 -> $7E:0400
    cmp #$FFFF
    EXPECT_Z
    cpx #$0310
    EXPECT_Z
    cpy #$0410
    EXPECT_Z
    phb
    sep #$20
    .a8
    pla
    cmp #$7E                ; DB = destination bank
    EXPECT_Z
    lda f:$7E040F
    cmp #$0F
    EXPECT_Z
    lda f:$7E0400
    EXPECT_Z
    rep #$20
    .a16
    lda #$000F
    ldx #$040F
    ldy #$050F
    mvp #$7E, #$7E          ; copy back down, descending
    lda f:$7E0505
    cmp #$0605
    EXPECT_Z
    cpx #$03FF
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_transfers:
    .a16
    .i16
    lda #$1234
    xba
    cmp #$3412
    EXPECT_Z
    tax
    txy
    tya
    cmp #$3412
    EXPECT_Z
    sep #$10
    .i8
    lda #$1280
    tax                     ; 8-bit index keeps the low byte
    rep #$10
    .i16
    cpx #$0080
    EXPECT_Z
    lda #$0000
    sep #$20
    .a8
    ldx #$1234
    txa                     ; 8-bit A takes the low byte, B kept
    rep #$20
    .a16
    cmp #$0034
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
t_bit_flags:
    .a16
    .i16
    lda #$C000
    sta $0240
    lda #$0001
    bit $0240               ; Z, N and V from memory
    EXPECT_Z
    bmi :+
    jmp t_fail
:   bvs :+
    jmp t_fail
:   clv
    bit #$0001              ; immediate: only Z
    beq @bad
    bvs @bad
    sep #$C3
    rep #$C3
    bcs @bad
    bmi @bad
    jmp t_pass
@bad:
    jmp t_fail

; ---------------------------------------------------------------------------
; COP in native mode: a 4-byte frame, back to the byte after the signature.
t_cop_native:
    .a16
    .i16
    stz $0250
    tsc
    sta $0252
    cop $11
    lda $0250
    cmp #$0001
    EXPECT_Z
    lda $0252
    sec
    sbc $0254               ; S seen by the handler
    cmp #$0004
    EXPECT_Z
    tsc
    cmp $0252
    EXPECT_Z
    jmp t_pass

cop_native:
    rep #$30
    .a16
    .i16
    pha
    inc $0250
    tsc
    inc a
    inc a                   ; S before our PHA
    sta $0254
    pla
    rti

; ---------------------------------------------------------------------------
; Emulation mode: page-1 stack wrap and a 3-byte COP frame.
t_emulation:
    .a16
    .i16
    stz $0260               ; fault marks
    tsc
    sta $0262               ; native S
    sec
    xce                     ; emulation: 8-bit A, X, Y; S in page 1
    .a8
    .i8
    ldx #$00
    txs                     ; S = $0100
    lda #$A5
    pha                     ; writes $0100, S wraps to $01FF
    tsx
    cpx #$FF
    beq :+
    inc $0260
:   pla                     ; S wraps back to $0100 and reads there
    cmp #$A5
    beq :+
    inc $0260
:   tsx
    cpx #$00
    beq :+
    inc $0260
:   ldx #$F0
    txs
    cop $22                 ; emulation vector, PC and P only
    lda $0264
    cmp #$ED                ; S in the handler: $F0 - 3
    beq :+
    inc $0260
:   tsx
    cpx #$F0
    beq :+
    inc $0260
:   clc
    xce                     ; native again (m, x still 1)
    rep #$30
    .a16
    .i16
    lda $0262
    tcs
    lda $0260
    and #$00FF
    EXPECT_Z
    jmp t_pass

cop_emulation:
    .a8
    .i8
    tsx
    stx $0264
    rti                     ; pulls P, PC low, PC high

; ---------------------------------------------------------------------------
t_rep_sep:
    .a16
    .i16
    ldx #$1234
    sep #$10                ; 8-bit index drops the high byte
    .i8
    rep #$10
    .i16
    cpx #$0034
    EXPECT_Z
    sep #$20
    .a8
    lda #$FF
    rep #$20
    .a16
    inc a                   ; 16-bit again: $xxFF + 1 carries into B
    and #$00FF
    EXPECT_Z
    jmp t_pass

; ---------------------------------------------------------------------------
nmi:
    rep #$20
    .a16
    pha
    lda f:RES_NMI
    inc a
    sta f:RES_NMI
    sep #$20
    .a8
    lda $4210
    rep #$20
    .a16
    pla
    rti

irq:
brk_handler:
    rti

.segment "BANK1"
far_value:
    .a16
    .i16
    phk
    sep #$20
    .a8
    pla
    rep #$30
    .a16
    .i16
    and #$00FF
    tax
    lda #$1357
    rtl

SNES_HEADER "KORVANE CPU TEST", $20, $07, $00

.segment "VECTORS"
    .word 0, 0                          ; $FFE0
    .word .loword(cop_native)           ; $FFE4 COP
    .word .loword(brk_handler)          ; $FFE6 BRK
    .word .loword(irq)                  ; $FFE8 ABORT
    .word .loword(nmi)                  ; $FFEA NMI
    .word 0                             ; $FFEC
    .word .loword(irq)                  ; $FFEE IRQ
    .word 0, 0                          ; $FFF0
    .word .loword(cop_emulation)        ; $FFF4 COP (emulation)
    .word 0                             ; $FFF6
    .word .loword(irq)                  ; $FFF8 ABORT
    .word .loword(nmi)                  ; $FFFA NMI (emulation)
    .word .loword(reset)                ; $FFFC RESET
    .word .loword(irq)                  ; $FFFE IRQ/BRK (emulation)
