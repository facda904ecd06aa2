// Enumerations and constants.
function p(label, v) { print(label + ": " + v + "\n"); }

enum Color { Red, Green, Blue }
p("enum values", Color.Red + " " + Color.Green + " " + Color.Blue);
enum Mixed { A, B = 10, C, D = "text", E = 2.5, F = -3, G = -1.5 }
p("explicit values", Mixed.B + " " + Mixed.D + " " + Mixed.E + " " + Mixed.F + " " + Mixed.G);
// the counter only advances for members without a value
p("auto after explicit", Mixed.A + " " + Mixed.C);
enum Dir {
	North,
	South,
}
p("newlines and trailing comma", Dir.North + " " + Dir.South);
p("enum typeof", typeof Color.Red + " " + typeof Mixed.D);

const LIMIT = 100;
const NAME = "squirrel";
const RATIO = 0.5;
const NEG = -7;
p("consts", LIMIT + " " + NAME + " " + RATIO + " " + NEG);
function useconst() { return LIMIT * 2; }
p("const in function", useconst());
p("const table", getconsttable().LIMIT + " " + getconsttable().NAME);
p("enum in const table", getconsttable().Color.Blue + " " + typeof getconsttable().Color);
function colorname(c) {
	switch (c) {
		case Color.Red: return "red";
		case Color.Green: return "green";
		default: return "other";
	}
}
p("switch on enum", colorname(Color.Green) + " " + colorname(Color.Blue));
::LIMIT <- 5;
p("const not shadowed by root slot", LIMIT + " " + ::LIMIT);
local tmp = compilestring("const LATER = 7;");
p("const from compilestring", compilestring("return LATER * 6;")());
p("enum used in compilestring", compilestring("return Color.Blue;")());
