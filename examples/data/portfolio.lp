\ A small mean-variance portfolio: minimise risk for an expected return of
\ at least 1.1 with the whole budget invested (a convex QP).
Minimize
 risk: [ 4 a ^2 + 2 a * b + 2 b ^2 + 6 c ^2 - 2 b * c ] / 2
Subject To
 budget: a + b + c = 1
 return: 1.2 a + 1.1 b + 1.05 c >= 1.1
End
