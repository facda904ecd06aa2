-- Method calls on class instances: member reads and writes through self.
local Point = {}
Point.__index = Point
function Point.new(a, b) return setmetatable({x = a, y = b}, Point) end
function Point:add(o) self.x = self.x + o.x; self.y = self.y + o.y; return self end
function Point:norm1() return self.x + self.y end
local p = Point.new(0, 0)
local d = Point.new(1, 2)
local acc = 0
for i = 0, 2999999 do
	p:add(d)
	acc = acc + p:norm1() % 1000
end
print(acc)
