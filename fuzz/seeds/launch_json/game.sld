|SLD.data.version|1
game.asm|10||0|-1|32768|L|,entry,+used
game.asm|12||0|-1|36864|L|,stack_top
