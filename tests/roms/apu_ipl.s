; Uploads a small SPC700 program through the boot ROM's port handshake and
; reads its result back through the ports.
;
; Work RAM results:
;   $0000 'A' once started
;   $0001 stage reached: 1 saw $AA/$BB, 2 block accepted ($CC echoed),
;         3 every byte echoed, 4 jump acknowledged, 5 result seen
;   $0002 port 1 as the SPC700 program left it (expected $7E)
;   $0003 port 0 as the SPC700 program left it (expected $5A)
;   $0010 NMI count after the run
.include "header.inc"
.include "init.inc"
.include "apu_boot.inc"
.p816
.smart

SPC_DEST = $0200

.segment "CODE"
reset:
    RESET_NATIVE_DB0
    lda #'A'
    sta $0000
    stz $0001
    stz $0002
    stz $0003
    stz $0010
    stz $0011

    ; The boot program announces itself with $AA on port 0, $BB on port 1.
    IPL_WAIT_READY
    lda #1
    sta $0001
    IPL_BLOCK_START SPC_DEST
    lda #2
    sta $0001
    IPL_SEND spc_program, spc_program_end - spc_program
    lda #3
    sta $0001
    IPL_JUMP SPC_DEST
    lda #4
    sta $0001

    ; The program signals $5A on port 0 when its result is on port 1.
@wait_result:
    lda $2140
    cmp #$5A
    bne @wait_result
    sta $0003
    lda $2141
    sta $0002
    lda #5
    sta $0001

    lda #$80
    sta $4200
    cli
@idle:
    wai
    bra @idle

NMI_COUNTER $0010

irq:
    rti

; SPC700 code, assembled by hand:
;   0200 E8 2A     MOV A,#$2A
;   0202 8D 03     MOV Y,#$03
;   0204 CF        MUL YA          ; YA = $007E
;   0205 C4 F5     MOV $F5,A       ; port 1 = $7E
;   0207 8F 5A F4  MOV $F4,#$5A    ; port 0 = $5A: done
;   020A 2F FE     BRA $020A
spc_program:
    .byte $E8, $2A, $8D, $03, $CF, $C4, $F5, $8F, $5A, $F4, $2F, $FE
spc_program_end:

SNES_HEADER "KORVANE APU IPL", $20, $07, $00
SNES_VECTORS reset, nmi, irq
