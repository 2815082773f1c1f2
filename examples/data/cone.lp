\ The point of the plane x + 2 y + 2 z = 9 nearest the origin, as a
\ second-order cone: minimise t with x^2 + y^2 + z^2 <= t^2.
Minimize
 obj: t
Subject To
 plane: x + 2 y + 2 z = 9
 cone: [ x ^2 + y ^2 + z ^2 - t ^2 ] <= 0
Bounds
 x free
 y free
 z free
End
