-- userfunc.lua: your own fractal steps, loaded at every start.
-- The program looks for it in the folder it is started in, else next to the
-- program. Every drawing-state field (x, y, t, t1, colorf, cz, cc, p1, k3, ...)
-- is a global here, the tables abssis, yord, mfi, UserFractal, ... can be read
-- and replaced by number, and the complex functions c_add, c_mul, c_pow, ...
-- take plain numbers or tables {r = , i = }.
--
-- Method 2700 iterates UserFractal[n], chosen on the command line as "user<n>".
-- A step takes the iterate cz and sets the next one; cc is the constant c.
-- Two examples to start from:
--   vorl user2 100 20 4 64       z = sin(z) * z + c
--   vorl user3 100 20 4 64       z = z^3 + c
UserFractal[2] = function() cz = c_add(c_mul(c_sin(cz), cz), cc) end
UserFractal[3] = function() cz = c_add(c_mul(c_mul(cz, cz), cz), cc) end
--
-- Without your own UserFractal[1] the program uses z = z^p1 * k3 + c.
