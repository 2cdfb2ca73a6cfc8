// A small 8051 program: its HEX image is a real toolchain file for the RAM download tests.
__sfr __at (0x80) IOA;
const unsigned char table[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
void main(void) {
    unsigned char i = 0;
    for (;;) { IOA = table[i & 15]; ++i; }
}
