// clear() empties the container in place and returns null.
local a = [1, 2, 3];
local t = {x = 1, y = 2};
local ra = a.clear();
local rt = t.clear();
print(typeof ra + " " + typeof rt + "\n");
print(a.len() + " " + t.len() + "\n");
a.append(4);
t.z <- 5;
print(a.len() + " " + a[0] + " " + t.len() + " " + t.z + "\n");
print(([].clear() == null) + " " + ({}.clear() == null) + "\n");
