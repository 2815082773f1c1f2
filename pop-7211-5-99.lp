\ENCODING=ISO-8859-1
\Problem name: random

Minimize
 obj: - 3 x1 + 2 x2 + 3 x4 - 4 x5
Subject To
 c1: 4 x1 + 4 x3 - 2 x4 + x5 <= 8
 c2: 2 x1 - 5 x2 - 4 x4 + 5 x5 <= -24
 c3: - 2 x1 + 5 x2 - 4 x4 - 4 x5 >= 29
 c4: 4 x2 - 3 x4 + 3 x5 <= -11
Bounds
 0 <= x1 <= 3
 0 <= x2 <= 3
-1 <= x3 <= 6
-2 <= x4 <= 2
-20 <= x5 <= 20
Generals
 x1 x2
Pwl
 #0: x5 = x4 -5 (-1, -6) (1, 3) -2
End
